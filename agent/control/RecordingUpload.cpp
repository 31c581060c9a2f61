// The recording uploads started by the viewer's 1333 and 1353. Every failure is logged and
// leaves the local file where it is: a recording is deleted here only once its copy is in the
// network folder or the service has answered RETCODE 100 for it.
#include "agent/control/RecordingUpload.h"

#include "agent/config/AgentRegistry.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/HttpClient.h"
#include "common/IniFile.h"
#include "common/TagReader.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::recording {

namespace {

constexpr int kNetworkRecordingBit = 0x800;  // CONFIG_FUNCTION: screen recordings go to the service

// The uploads' own threads: a long copy never waits behind other background work, and the pool
// (a function-local static made after the log) waits for running uploads when the program ends.
QThreadPool& UploadThreads() {
  static QThreadPool pool;
  static const bool sized = [] {
    pool.setMaxThreadCount(8);
    pool.setExpiryTimeout(5000);
    return true;
  }();
  (void)sized;
  return pool;
}

// Creates one folder; an existing folder is fine. 0, else the system error code.
int CreateFolder(const QString& path) {
  if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) return 0;
  const int code = errno;
  if (code == EEXIST && QFileInfo(path).isDir()) return 0;
  return code == EEXIST ? ENOTDIR : code;
}

// Deletes path, trying again while it fails. 0, else the last system error code.
int DeleteWithRetry(const QString& path, const DeleteRetry& retry) {
  const QByteArray name = QFile::encodeName(path);
  int code = 0;
  for (int attempt = 0; attempt <= retry.retries; ++attempt) {
    if (attempt > 0) QThread::msleep(static_cast<unsigned long>(retry.waitMs));
    if (::unlink(name.constData()) == 0) return 0;
    code = errno;
    if (code == ENOENT) return 0;
  }
  return code;
}

// Copies from to to, replacing to; the copy appears under its name only once complete.
int CopyOver(const QString& from, const QString& to) {
  const QString part = to + QStringLiteral(".part");
  QFile::remove(part);
  QFile source(from);
  errno = 0;
  if (!source.copy(part)) return errno != 0 ? errno : EIO;
  if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) != 0) {
    const int code = errno;
    QFile::remove(part);
    return code;
  }
  return 0;
}

}  // namespace

bool CopyScreenRecording(const hv::session::RecordUpload& u, const DeleteRetry& retry) {
  if (const int code = CreateFolder(u.RemoteUserFolder)) {
    HVLOG(3, "### Error Network Recording CreateDirectory UserPath %s, code : %d)", qUtf8Printable(u.RemoteUserFolder),
          code);
    return false;
  }
  if (const int code = CreateFolder(u.RemoteDateFolder)) {
    HVLOG(3, "### Error Network Recording CreateDirectory DatePath %s, code : %d)", qUtf8Printable(u.RemoteDateFolder),
          code);
    return false;
  }
  if (!QFileInfo(u.LocalPath).isFile()) {
    HVLOG(3, "### Error Network Recording Not Found File Path : %s)", qUtf8Printable(u.LocalPath));
    return false;
  }
  if (const int code = CopyOver(u.LocalPath, u.RemotePath)) {
    HVLOG(3, "### Error Network Recording CopyFile Path : %s, code : %d)", qUtf8Printable(u.RemotePath), code);
    return false;
  }
  if (const int code = DeleteWithRetry(u.LocalPath, retry)) {
    HVLOG(3, "### Error Network Recording DeleteFile Path : %s, code : %d)", qUtf8Printable(u.LocalPath), code);
    return false;
  }
  HVLOG(0, "### Network Record Success !!!!");
  HVLOG(0, "### Local File: %s", qUtf8Printable(u.LocalPath));
  HVLOG(0, "### Remote File: %s", qUtf8Printable(u.RemotePath));
  return true;
}

int UploadSoundRecordings(const SoundUploadJob& job) {
  HVLOG(0, "### strUploadDir : %s", qUtf8Printable(job.record.Folder));
  HVLOG(0, "### strUploadFile : %s", qUtf8Printable(job.record.File));
  int uploaded = 0;
  for (const QString& listed : hv::session::SplitSoundFileList(job.record.File)) {
    // The list comes from another program and every file on it is deleted after its upload.
    const QString path = hv::session::FileInsideFolder(job.recordingFolder, listed);
    if (path.isEmpty()) {
      HVLOG(3, "### Error Network Recording Wave File Refused (not a file in the recording folder %s) : %s",
            qUtf8Printable(job.recordingFolder), qUtf8Printable(listed));
      continue;
    }
    if (job.url.isEmpty()) {
      HVLOG(3, "### Error Network Recording Wave No Upload Address : %s", qUtf8Printable(path));
      continue;
    }
    HttpClient client;
    client.Settings() = job.web;  // the proxy address, port, user and password when the proxy is on
    if (!job.caFile.isEmpty()) client.SetCaFile(job.caFile);
    if (job.timeoutMs > 0) client.SetTimeoutMs(job.timeoutMs);
    const QList<HttpClient::FilePart> files{{QStringLiteral("file"), path, QString()}};
    HVLOG(0, "==>Web Query::NeworkRecordFileWave");
    HVLOG(0, "-> Web Query::NeworkRecordFileWave-requestFileUpload");
    QString answer;
    HttpClient::PostResult r = client.Upload(job.url, {}, files, answer);
    bool answered = r.ok && !answer.isEmpty();
    HVLOG(0, "<- Web Query::ThreadNeworkRecordFileWave-requestFileUpload, Result = %d", answered ? 1 : 0);
    QUrl url(job.url);
    const QString firstHost = url.host();
    for (int i = 0; !answered && i < job.alternateHosts.size(); ++i) {
      const QString& host = job.alternateHosts[i];
      if (host.isEmpty() || host == firstHost) continue;
      url.setHost(host);
      HVLOG(0, "-> Web Query::NeworkRecordFileWave-requestFileUpload - 1");
      r = client.Upload(url.toString(), {}, files, answer);
      answered = r.ok && !answer.isEmpty();
      HVLOG(0, "<- Web Query::ThreadNeworkRecordFileWave-requestFileUpload, Result = %d - 1", answered ? 1 : 0);
    }
    HVLOG(0, "Web Query::NeworkRecordFileWave(%s)", qUtf8Printable(url.toString()));
    HVLOG(0, "<==Web Query::NeworkRecordFileWave");
    const int ret = answered ? hv::GetTag(answer, u"RETCODE").trimmed().toInt() : 0;
    HVLOG(0, "### nRet : %d", ret);
    if (ret != 100) {
      // The file stays for a later try by hand: it is not at the service.
      HVLOG(3, "### Network Record Wave Fail !!!!");
      continue;
    }
    if (const int code = DeleteWithRetry(path, job.retry)) {
      HVLOG(3, "### Error Network Recording DeleteFile Path : %s, code : %d)", qUtf8Printable(path), code);
      continue;
    }
    HVLOG(0, "### Network Record Wave Success !!!!");
    ++uploaded;
  }
  return uploaded;
}

QString SoundUploadUrl() {
  const QString fromLogin = AfxWeb().Url(QStringLiteral("URL_SOUND_UPLOAD"));
  if (!fromLogin.isEmpty()) return fromLogin;
  return CIniFile::InProgramDir(QStringLiteral("info.ini")).GetString(QStringLiteral("General"),
                                                                    QStringLiteral("SoundUploadUrl"));
}

void StartScreenRecordUpload(const hv::copydata::RecordingRecord& record) {
  const AgentWeb& web = AfxWeb();
  if (!(web.Values().configFunction & kNetworkRecordingBit)) return;
  if (record.File.isEmpty()) {
    HVLOG(0, "### RM_VIEWER_SCREEN_CLOSE No Start Record");
    return;
  }
  const QDate today = QDate::currentDate();
  hv::session::RecordUpload upload;
  QString why;
  if (!hv::session::MakeRecordUpload(AfxRegistry()->m_strCamFolder, web.Values().networkRecordPath,
                                     AfxMainControl()->LoginID(), today, record.File, &upload, &why)) {
    HVLOG(3, "### Error Network Recording Refused : %s", qUtf8Printable(why));
    return;
  }
  HVLOG(0, "CMainFrame::OnCopyData RM_VIEWER_SCREEN_CLOSE : %s", qUtf8Printable(hv::session::RecordingDayFolder(today)));
  UploadThreads().start([upload] { CopyScreenRecording(upload); });
}

void StartSoundRecordUpload(const hv::copydata::RecordingRecord& record) {
  if (record.File.isEmpty()) {
    HVLOG(0, "### RM_REMOTECAM_SOUND_CLOSE No Start Record Sound");
    return;
  }
  HVLOG(0, "### Receive RM_REMOTECAM_SOUND_CLOSE Path : %s", qUtf8Printable(record.File));
  const AgentWeb& web = AfxWeb();
  SoundUploadJob job;
  job.record = record;
  job.recordingFolder = AfxRegistry()->m_strCamFolder;
  job.url = SoundUploadUrl();
  for (const AuthServerEntry& e : web.AuthServers()) job.alternateHosts << e.host;
  job.web = web.Settings();
  job.caFile = web.CaFile();
  job.timeoutMs = web.TimeoutMs();
  UploadThreads().start([job] { UploadSoundRecordings(job); });
}

}  // namespace hv::recording
