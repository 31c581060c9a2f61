#include "agent/log/DeveloperLog.h"

#include "common/IniFile.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

DeveloperLog* g_log = nullptr;
std::mutex g_instanceLock;

const QString kSection = QStringLiteral("LOG");

void SinkToDeveloperLog(int level, const QString& line) {
  DeveloperLog& log = DeveloperLog::Instance();
  if (log.Enabled()) log.WriteText(level, line);
}

// "yyyy-MM-dd hh:mm:ss.zzz" in local time. Formatted by hand: QDateTime's pattern formatting
// cost more than the rest of a line together, and the GUI thread writes several lines between a
// customer request's arrival and its pop-up.
QByteArray LocalStamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  tm local{};
  ::localtime_r(&seconds, &local);
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                              static_cast<int>(now.tv_nsec / 1000000));
  return QByteArray(text, n > 0 && n < int(sizeof text) ? n : 0);
}

CIniFile InfoIni() { return CIniFile::InProgramDir(QStringLiteral("info.ini")); }

}  // namespace

DeveloperLog& DeveloperLog::Instance() {
  std::lock_guard<std::mutex> g(g_instanceLock);
  if (!g_log) {
    g_log = new DeveloperLog();
    hv::SetLogSink(&SinkToDeveloperLog);
  }
  return *g_log;
}

void DeveloperLog::Destroy() {
  std::lock_guard<std::mutex> g(g_instanceLock);
  hv::SetLogSink(nullptr);
  delete g_log;
  g_log = nullptr;
}

DeveloperLog::DeveloperLog() = default;
DeveloperLog::~DeveloperLog() = default;

void DeveloperLog::Write(int level, const char* format, ...) {
  if (!Enabled()) return;
  char buf[22528];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  QString line = QString::fromUtf8(buf);
  if (line.size() > kMaxLineUnits) line.truncate(kMaxLineUnits);
  WriteLine(level, line);
}

void DeveloperLog::WriteA(int level, const char* format, ...) {
  if (!Enabled()) return;
  char buf[22528];  // vsnprintf already cuts at 22527 bytes plus the terminator
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  WriteLine(level, QString::fromUtf8(buf));
}

void DeveloperLog::WriteText(int level, const QString& line) {
  if (!Enabled()) return;
  WriteLine(level, line.size() > kMaxLineUnits ? line.left(kMaxLineUnits) : line);
}

QString DeveloperLog::Mask(const QString& line) const {
  static const QRegularExpression kField(
      QStringLiteral("\\b(password|passwd|pwd|newpassword|oldpassword|encurid|agentId)=([^&\\s]*)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kTag(QStringLiteral("<ENCURID>[^<]*</ENCURID>"));
  QString out = line;
  // Every line of the console passes here, most on the GUI thread: the expressions run only on
  // lines that can match them (a field needs its '=', the tag its opening).
  if (out.contains(QLatin1Char('='))) out.replace(kField, QStringLiteral("\\1=****"));
  if (out.contains(QLatin1String("<ENCURID>"))) out.replace(kTag, QStringLiteral("<ENCURID>****</ENCURID>"));
  QStringList secrets;
  {
    std::lock_guard<std::mutex> g(m_lock);
    secrets = m_secrets;
  }
  for (const QString& s : secrets) out.replace(s, QStringLiteral("****"));
  return out;
}

void DeveloperLog::AddSecret(const QString& value) {
  if (value.size() < 3) return;
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_secrets.contains(value)) m_secrets.append(value);
}

void DeveloperLog::ForgetSecrets() {
  std::lock_guard<std::mutex> g(m_lock);
  m_secrets.clear();
}

bool DeveloperLog::OpenFileLocked() {
  if (m_file.isOpen()) return true;
  if (m_logName.isEmpty()) return false;
  // The lines name customers, their phone numbers and rooms: the folder and the file are this
  // user's alone whatever the umask, and a folder of another user or a link in its place is
  // refused (said once per folder, not at every line).
  const QString folder = Folder();
  if (folder == m_refusedFolder) return false;
  QString why;
  if (!hv::paths::MakePrivateDir(folder, &why)) {
    m_refusedFolder = folder;
    fprintf(stderr, "DeveloperLog: the log folder %s is refused: %s; nothing is logged there\n",
            qPrintable(folder), qPrintable(why));
    return false;
  }
  m_file.setFileName(QDir(folder).filePath(m_logName + QStringLiteral(".log")));
  if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      !hv::paths::MakePrivateFile(m_file.fileName())) {
    fprintf(stderr, "DeveloperLog: cannot open %s\n", qPrintable(m_file.fileName()));
    m_file.close();
    return false;
  }
  return true;
}

void DeveloperLog::WriteLine(int level, const QString& text) {
  const QString masked = Mask(text);
  const QByteArray line = LocalStamp() + " [" + QByteArray::number(level & 0xFFFF) + "] " + masked.toUtf8() + '\n';
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_open || m_logName.isEmpty() || !Enabled()) return;
  // The debugger output of this platform: stderr, only when asked for, so tests stay quiet.
  static const bool toStderr = qEnvironmentVariableIntValue("HV_LOG_STDERR") != 0;
  if (toStderr) fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  if (!OpenFileLocked()) return;
  m_file.write(line);
  m_file.flush();  // a crash must not swallow the lines that lead up to it
}

void DeveloperLog::SetDebugLog(int enable, bool fromIni) {
  CIniFile ini = InfoIni();
  const int localLevel = ini.GetInt(kSection, QStringLiteral("LOGLEVEL"), 0);
  if (!fromIni && localLevel != 0) return;  // the local setting wins over the service
  const int effective = fromIni ? localLevel : enable;

  if (effective != 0) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      // One file per run: switching on again within the same run keeps writing to it.
      if (!m_open) {
        m_logName = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) +
                    QStringLiteral("_Agent");
        m_open = true;
      }
      m_enabled.store(true);
    }
    ini.SetInt(kSection, QStringLiteral("DEBUG"), 1);
    for (const QString& key : {QStringLiteral("SELEVEL"), QStringLiteral("SDLEVEL")}) {
      if (!fromIni || ini.GetString(kSection, key) == QLatin1String("0x0000")) ini.DeleteKey(kSection, key);
    }
  } else {
    m_enabled.store(false);
    ini.SetInt(kSection, QStringLiteral("DEBUG"), 0);
    ini.SetString(kSection, QStringLiteral("SELEVEL"), QStringLiteral("0x0000"));
    ini.SetString(kSection, QStringLiteral("SDLEVEL"), QStringLiteral("0x0000"));
  }
}

void DeveloperLog::SetDebugLogScap(int enable, bool fromIni) {
  CIniFile ini = InfoIni();
  const int localLevel = ini.GetInt(kSection, QStringLiteral("LOGLEVEL"), 0);
  if (!fromIni && localLevel != 0) return;
  const int effective = fromIni ? localLevel : enable;
  if (effective != 0) {
    ini.SetInt(kSection, QStringLiteral("DEBUG"), 1);
    const struct { const char* level; const char* file; } pairs[] = {
        {"ScapEncLevel", "EnableSCapEncLogfile"}, {"SCapDecLevel", "EnableSCapDecLogfile"}};
    for (const auto& p : pairs) {
      const QString levelKey = QString::fromLatin1(p.level);
      if (!fromIni || ini.GetString(kSection, levelKey) == QLatin1String("7")) {
        ini.SetInt(kSection, QString::fromLatin1(p.file), 1);
        ini.SetInt(kSection, levelKey, 2);
      }
    }
  } else {
    ini.SetInt(kSection, QStringLiteral("DEBUG"), 0);
    ini.SetInt(kSection, QStringLiteral("ScapEncLevel"), 7);
    ini.SetInt(kSection, QStringLiteral("SCapDecLevel"), 7);
    ini.SetInt(kSection, QStringLiteral("EnableSCapEncLogfile"), 0);
    ini.SetInt(kSection, QStringLiteral("EnableSCapDecLogfile"), 0);
  }
}

void DeveloperLog::SetLogFileRecord(int value) {
  m_fileRecord = value;
  InfoIni().SetInt(kSection, QStringLiteral("AGENTLOGFILERECORD"), value);
}

void DeveloperLog::LoadLogFileRecord() {
  m_fileRecord = InfoIni().GetInt(kSection, QStringLiteral("AGENTLOGFILERECORD"), 0);
}

void DeveloperLog::SetRetentionDays(int days) {
  if (days < 1) days = 30;
  m_retentionDays = days;
  const QDateTime limit = QDateTime::currentDateTime().addDays(-days);
  QString current;
  {
    std::lock_guard<std::mutex> g(m_lock);
    current = m_file.fileName();
  }
  // Only our own files ("<14 digits>_Agent.log"); anything else in the document folder stays.
  static const QRegularExpression kOwn(QStringLiteral("^\\d{14}_Agent\\.log$"));
  const QFileInfoList files = QDir(Folder()).entryInfoList({QStringLiteral("*_Agent.log")}, QDir::Files);
  for (const QFileInfo& fi : files) {
    if (!kOwn.match(fi.fileName()).hasMatch() || fi.absoluteFilePath() == QFileInfo(current).absoluteFilePath())
      continue;
    if (fi.lastModified() < limit) QFile::remove(fi.absoluteFilePath());
  }
}

void DeveloperLog::SetFolder(const QString& folder) {
  std::lock_guard<std::mutex> g(m_lock);
  if (folder == m_folder) return;
  m_folder = folder;
  m_refusedFolder.clear();
  if (m_file.isOpen()) m_file.close();  // the next line opens the file in the new folder
}

QString DeveloperLog::Folder() const {
  return m_folder.isEmpty() ? hv::paths::DocumentsDir() : m_folder;
}

QString DeveloperLog::LogName() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_logName;
}

QString DeveloperLog::FilePath() const {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_logName.isEmpty()) return QString();
  return QDir(m_folder.isEmpty() ? hv::paths::DocumentsDir() : m_folder).filePath(m_logName + QStringLiteral(".log"));
}
