#include "agent/log/DeveloperLog.h"

#include "common/IniFile.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

DeveloperLog* g_log = nullptr;
std::mutex g_instanceLock;

const QString kSection = QStringLiteral("LOG");

bool IsWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool IsBlank(QChar c) {
  const char16_t u = c.unicode();
  return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// "name=value" for each secret field name, in any case, where the name starts a word: the value,
// up to the next '&' or blank, becomes "****" (an empty one too). The name keeps its case.
QString MaskFields(const QString& line) {
  static const QLatin1String kNames[] = {QLatin1String("password"), QLatin1String("passwd"),
                                         QLatin1String("pwd"),      QLatin1String("newpassword"),
                                         QLatin1String("oldpassword"), QLatin1String("encurid"),
                                         QLatin1String("agentId")};
  const QStringView in(line);
  const qsizetype n = in.size();
  QString out;
  out.reserve(n + 8);
  qsizetype i = 0;
  while (i < n) {
    qsizetype name = 0;
    if (i == 0 || !IsWordChar(in[i - 1])) {
      for (const QLatin1String& k : kNames) {
        if (i + k.size() < n && in[i + k.size()] == QLatin1Char('=') &&
            in.mid(i, k.size()).compare(k, Qt::CaseInsensitive) == 0) {
          name = k.size();
          break;
        }
      }
    }
    if (name == 0) {
      out += in[i++];
      continue;
    }
    out += in.mid(i, name + 1);
    out += QLatin1String("****");
    i += name + 1;
    while (i < n && in[i] != QLatin1Char('&') && !IsBlank(in[i])) ++i;
  }
  return out;
}

// "<ENCURID>…</ENCURID>" with no other tag inside: its content becomes "****".
void MaskTag(QString& line) {
  static const QLatin1String kOpen("<ENCURID>");
  static const QLatin1String kClose("</ENCURID>");
  qsizetype from = 0;
  qsizetype open = 0;
  while ((open = line.indexOf(kOpen, from)) >= 0) {
    const qsizetype content = open + kOpen.size();
    const qsizetype lt = line.indexOf(QLatin1Char('<'), content);
    if (lt >= 0 && QStringView(line).mid(lt).startsWith(kClose)) {
      line.replace(content, lt - content, QLatin1String("****"));
      from = content + 4 + kClose.size();
    } else {
      from = open + 1;
    }
  }
}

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
  // Every line of the console passes here, most on the GUI thread: a plain scan, and the work
  // only on lines that can hold a field (its '=') or the tag.
  QString out = line.contains(QLatin1Char('=')) ? MaskFields(line) : line;
  if (out.contains(QLatin1String("<ENCURID>"))) MaskTag(out);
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
  // With 2, each line there starts with "@<monotonic clock, ns> ": the stamp of the file's format
  // counts whole milliseconds, too coarse for the benchmarks that time a launch of a few.
  static const int toStderr = qEnvironmentVariableIntValue("HV_LOG_STDERR");
  if (toStderr == 2) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const QByteArray stamped =
        '@' + QByteArray::number(static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec) + ' ' + line;
    fwrite(stamped.constData(), 1, static_cast<size_t>(stamped.size()), stderr);
  } else if (toStderr != 0) {
    fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  }
  if (!OpenFileLocked()) return;
  m_file.write(line);
  m_file.flush();  // a crash must not swallow the lines that lead up to it
}

void DeveloperLog::SetDebugLog(int enable, bool fromIni, bool writeIni) {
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
    if (!writeIni) return;
    ini.SetInt(kSection, QStringLiteral("DEBUG"), 1);
    for (const QString& key : {QStringLiteral("SELEVEL"), QStringLiteral("SDLEVEL")}) {
      if (!fromIni || ini.GetString(kSection, key) == QLatin1String("0x0000")) ini.DeleteKey(kSection, key);
    }
  } else {
    m_enabled.store(false);
    if (!writeIni) return;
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
  const auto own = [](const QString& name) {
    static const QLatin1String kTail("_Agent.log");
    if (name.size() != 14 + kTail.size() || !name.endsWith(kTail)) return false;
    for (qsizetype i = 0; i < 14; ++i)
      if (name[i] < QLatin1Char('0') || name[i] > QLatin1Char('9')) return false;
    return true;
  };
  const QFileInfoList files = QDir(Folder()).entryInfoList({QStringLiteral("*_Agent.log")}, QDir::Files);
  for (const QFileInfo& fi : files) {
    if (!own(fi.fileName()) || fi.absoluteFilePath() == QFileInfo(current).absoluteFilePath())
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
