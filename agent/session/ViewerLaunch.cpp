/*
 * Builds and carries out one viewer launch. RunViewer checks that the viewer program exists in the
 * program folder and asks the caller's requester for a session. It then joins the viewer block,
 * the common block and the session answer into one tag string, writes it as UTF-16LE to a fresh
 * private file, and starts the viewer detached with only that file's name as its argument. Each
 * step returns early with its own status, so no later step runs after a failure. The helpers keep
 * no state between calls: every value arrives through the request, the login copy and the places.
 */
#include "agent/session/ViewerLaunch.h"

#include "agent/log/DeveloperLog.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::session {
namespace {

// The tag form the viewer parses: <NAME>value</NAME>, values as they are.
void AddTag(QString& out, const char* name, const QString& value) {
  // Example: AddTag(out, "MOBILE", "1") appends <MOBILE>1</MOBILE>. Tags are only ever appended,
  // so the order of the calls is the order in which the viewer reads them.
  out += QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>') + value + QLatin1String("</") +
         QLatin1String(name) + QLatin1Char('>');
}

// Numbers go out in decimal, so a flag word of 0x820 is written as 2080.
void AddTag(QString& out, const char* name, qint64 value) { AddTag(out, name, QString::number(value)); }

// The viewer reads the block in lines of its own; these three elements end one.
const QLatin1String kLineBreak(" \t\t");

// strerror gives the system's message in the local 8-bit encoding, so it is read back with the
// matching decoder for the failure reasons below.
QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

// RunViewer joins this name to the program folder as it stands; no suffix is added.
QString ViewerProgramName() { return QStringLiteral("HVViewer"); }

QString NewViewerGuid() {
  // QUuid's braced form is exactly {8-4-4-4-12}; the viewer and the service expect upper case.
  return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// Example: "010-1234-5678" becomes "01012345678". Only dashes are removed; spaces and other
// separators stay.
QString MobileNumberFromKey(const QString& mobileKey) {
  QString number = mobileKey;
  number.remove(QLatin1Char('-'));
  return number;
}

::SessionRequest MakeSessionRequest(const ViewerLaunchRequest& request, const QString& viewerGuid) {
  ::SessionRequest in;
  in.viewerGuid = viewerGuid;
  // An empty roomId asks for a new room, and then no room ID is sent at all; a given room ID is
  // passed on unchanged.
  in.newRoom = request.roomId.isEmpty();
  in.roomId = in.newRoom ? QString() : request.roomId;
  in.mobileKey = request.mobileKey;
  in.reservationId = request.reservationId;
  in.supportRequestId = request.supportRequestId;
  in.crm = request.crm;
  return in;
}

QString BuildViewerBlock(const ViewerLoginValues& login, const ViewerLaunchRequest& request,
                         const QString& viewerGuid) {
  // A URL missing from the login table yields an empty value, so its tag is still written, just
  // empty.
  const auto url = [&](const char* tag) { return login.urls.value(QLatin1String(tag)); };
  // A viewer started for a chat reports through the chat, never by itself.
  const bool fromChat = request.runType == kRunFromChat;
  QString out;
  AddTag(out, "AGENT_HANDLE", login.agentHandle);
  AddTag(out, "URL_SESSIONCHECK", url("URL_SESSIONCHECK"));
  AddTag(out, "RUNTYPE", request.runType);
  AddTag(out, "URL_SHORT_PC_MSG", url("URL_SHORTMSG"));
  AddTag(out, "STANDBYMODE", 0);
  // The tags written before each break form one of the viewer's lines; moving a tag across a break
  // moves it to another line.
  out += kLineBreak;
  AddTag(out, "USR_PASS", login.password);
  AddTag(out, "LOG_LEVEL", login.developerLog ? 1 : 0);
  AddTag(out, "MOBILE_KEY", request.mobileKey);
  AddTag(out, "MOBILE", 1);
  out += kLineBreak;
  AddTag(out, "VIEWER_GUID", viewerGuid);
  AddTag(out, "REMOTEUSB", request.remoteUsb);
  // Example: with runType 0x40, REPORT 0 and CAM_REPORT 0 are sent whatever the login holds; any
  // other run type sends the login's values unchanged.
  AddTag(out, "REPORT", fromChat ? 0 : login.report);
  AddTag(out, "CAM_REPORT", fromChat ? 0 : login.camReport);
  out += kLineBreak;
  AddTag(out, "MONTH", request.month);
  AddTag(out, "DAY", request.day);
  AddTag(out, "HOUR", request.hour);
  AddTag(out, "MIN", request.minute);
  AddTag(out, "VIEWER_WAIT_PAGE", login.xViewerWaitPage);
  AddTag(out, "VIEWER_ZWAIT_PAGE", login.zViewerWaitPage);
  // Only bit 0x800 of the function flags counts here: 0x820 gives 1 and 0x020 gives 0.
  AddTag(out, "NETWORK_RECORD", (login.configFunction & 0x800) ? 1 : 0);
  AddTag(out, "URL_FAVORITE", url("URL_FAVORITE"));
  AddTag(out, "SC_FLAG", request.scFlag);
  AddTag(out, "URL_SUPPORT_LOG_SAVE", url("URL_SUPPORT_LOG_SAVE"));
  AddTag(out, "URL_GUIDEIMG", url("URL_GUIDEIMG"));
  AddTag(out, "URL_GUIDETHUMB_DOWN", url("URL_GUIDETHUMB_DOWN"));
  AddTag(out, "URL_GUIDEIMG_DOWN", url("URL_GUIDEIMG_DOWN"));
  return out;
}

QString BuildCommonBlock(const ViewerLoginValues& login, const QString& chatUrlOverride) {
  HVLOG(0, "==>CMainFrame::GetCommonParam");
  const auto url = [&](const char* tag) { return login.urls.value(QLatin1String(tag)); };
  QString out;
  AddTag(out, "PRODUCTKEY", login.productIndex);
  AddTag(out, "ENCURID", login.encurid);
  // A non-empty override replaces only URL_USERCHAT. BuildViewerParameters passes none, so the
  // login's URL is used on that road.
  AddTag(out, "URL_USERCHAT", chatUrlOverride.isEmpty() ? url("URL_USERCHAT") : chatUrlOverride);
  AddTag(out, "URL_USERMCHAT", url("URL_USERMCHAT"));
  AddTag(out, "USR_ID", login.userId);
  AddTag(out, "USR_NAME", login.userName);
  AddTag(out, "URL_VIEWFAVORITE", url("URL_VIEWFAVORITE"));
  AddTag(out, "URL_VIEWFILEBOX", url("URL_VIEWFILEBOX"));
  AddTag(out, "WCID", login.wcid);
  // Each of these tags is written under the same name it has in the URL table, in this order.
  for (const char* tag : {"URL_SALES_CONNECT", "URL_SALES_CANCEL", "URL_CLOSECHAT", "URL_CLOSECHAT4SESSION",
                          "URL_SUPPORT_ROUNDSHARE", "URL_SUPPORT_ROUNDSHARE_CONFIRM", "URL_SUPPORT_ROUNDSHARE_LIST",
                          "URL_SESSIONTRANSFER", "URL_SESSIONTRANSFER_CONFIRM", "URL_SESSIONTRANSFER_LIST"})
    AddTag(out, tag, url(tag));
  AddTag(out, "SESSIONADDR", login.sessionAddr);
  AddTag(out, "SESSIONIP", login.sessionIp);
  AddTag(out, "SESSIONPORT", login.sessionPort);
  AddTag(out, "URL_USEWAIT", url("URL_USERWAIT"));
  AddTag(out, "URL_WHITEBOARDINIT", url("URL_WHITEBOARDINIT"));
  // The login sets 0x20 in the function flags after reading them; a copy taken elsewhere may not.
  AddTag(out, "CONFIG_AFUNCTION", login.configFunction | 0x20);
  AddTag(out, "CONFIG_AGENT", login.configAgent);
  AddTag(out, "ENABLESUPPORTTYPE", login.supportTypes);
  AddTag(out, "URL_REPORT", url("URL_REPORT"));
  AddTag(out, "URL_REPORT_SAVE", url("URL_REPORT_SAVE"));
  AddTag(out, "URL_MEDIA_VIEWER_DOWN", url("URL_MEDIA_VIEWER_DOWN"));
  AddTag(out, "RESERVATION_ID", login.reservationId);
  HVLOG(0, "<==CMainFrame::GetCommonParam");
  return out;
}

QString BuildViewerParameters(const ViewerLoginValues& login, const ViewerLaunchRequest& request,
                              const QString& viewerGuid, const QString& sessionAnswer) {
  // The session answer is appended unchanged after both blocks, at the very end of the string.
  return BuildViewerBlock(login, request, viewerGuid) + BuildCommonBlock(login) + sessionAnswer;
}

QByteArray ParameterFileBytes(const QString& text) {
  QByteArray bytes;
  // Two bytes per UTF-16 unit plus two for the closing zero: a 10-unit text takes 22 bytes.
  bytes.reserve((text.size() + 1) * 2);
  for (const QChar c : text) {
    // Low byte first, so 'A' (0x0041) becomes 41 00. A character outside the BMP goes out as its
    // two surrogate units, because QString holds UTF-16.
    const char16_t u = c.unicode();
    bytes.append(char(u & 0xFF));
    bytes.append(char(u >> 8));
  }
  bytes.append('\0');
  bytes.append('\0');
  return bytes;
}

bool WriteParameterFile(const QString& path, const QString& text, QString* why) {
  const auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  // encodeName gives the file system's byte form of the path for the POSIX calls below.
  const QByteArray name = QFile::encodeName(path);
  // O_EXCL with O_NOFOLLOW: a file or a symbolic link someone put at this name is never opened,
  // so the password goes only into a file this call made, readable by this user alone.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(QStringLiteral("%1 cannot be created (%2)").arg(path, ErrnoText(errno)));
  // From here on the file exists, so every failure must close it and unlink it; otherwise a partly
  // written file holding the password would stay behind.
  const auto discard = [&](const QString& reason) {
    ::close(fd);
    ::unlink(name.constData());
    return fail(reason);
  };
  // A umask can only narrow the mode; this makes it exactly 0600 whatever it was.
  if (::fchmod(fd, 0600) != 0)
    return discard(QStringLiteral("%1 cannot be made private (%2)").arg(path, ErrnoText(errno)));
  const QByteArray bytes = ParameterFileBytes(text);
  qsizetype done = 0;
  // write may accept fewer bytes than asked. The loop resumes at done until every byte is out,
  // retries on EINTR, and treats a zero return as EIO so it cannot spin forever.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return discard(QStringLiteral("%1 cannot be written (%2)").arg(path, ErrnoText(n < 0 ? errno : EIO)));
    done += n;
  }
  // A failed close can mean the data never reached the disk, so the file is removed in that case
  // too. errno is saved first because unlink may overwrite it.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(name.constData());
    return fail(QStringLiteral("%1 cannot be closed (%2)").arg(path, ErrnoText(error)));
  }
  return true;
}

QString MakeToFile(const QString& text, const QString& folder) {
  HVLOG(0, "MakeToFile File Start");
  // An empty folder falls back to the cache directory. A folder that is empty or not a directory
  // yields an empty path and no file.
  const QString dir = folder.isEmpty() ? hv::paths::CacheDir() : folder;
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
    HVLOG(3, "MakeToFile File szTmpPath : %s", qUtf8Printable(dir));
    return QString();
  }
  // A fresh random name; a name that is taken already is never reused, a new one is drawn.
  QString why;
  // Up to 16 names are tried. Example: a draw of 0xA1B2 gives R0000A1B2.tmp, the 32-bit value in
  // upper-case hex padded to eight digits.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString path = QDir(dir).absoluteFilePath(
        QStringLiteral("R%1.tmp").arg(
            QString::number(QRandomGenerator::system()->generate(), 16).toUpper().rightJustified(8, QLatin1Char('0'))));
    if (WriteParameterFile(path, text, &why)) {
      HVLOG(0, "MakeToFile File Close");
      return path;
    }
    // Only a taken name is worth another draw, and that includes a dangling link, which exists()
    // misses. Any other failure, such as a full folder, would repeat for every name.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) continue;
    break;  // not a taken name: another name will not help
  }
  HVLOG(3, "MakeToFile File Fail!!!! %s", qUtf8Printable(why));
  return QString();
}

bool StartViewerProgram(const QString& program, const QString& parameterFile, qint64* pid, QString* why) {
  const auto fail = [why](const QString& reason) {
    HVLOG(3, "<==CMainControl::RunExcute2Ex(%s)", qUtf8Printable(reason));
    if (why) *why = reason;
    return false;
  };
  // pid is cleared first, so every failure leaves 0 in it.
  if (pid) *pid = 0;
  const QFileInfo info(program);
  if (!info.isFile()) return fail(QStringLiteral("no program %1").arg(program));
  if (!info.isExecutable()) return fail(QStringLiteral("program %1 is not executable").arg(program));
  HVLOG(0, "RunExcute2Ex MakeToFile Create : %s", qUtf8Printable(parameterFile));
  HVLOG(0, "RunExcute2Ex Path : %s", qUtf8Printable(program));
  // One argument that names the file; the parameter string itself never reaches a command line.
  const QString argument = QStringLiteral("-FILEDATA;%1;").arg(parameterFile);
  qint64 started = 0;
  // The program's own folder is handed over along with it, and started receives the new process's
  // ID.
  if (!hv::StartDetached(program, {argument}, info.absolutePath(), &started))
    return fail(QStringLiteral("program %1 did not start").arg(program));
  HVLOG(0, "RunExcute2Ex Data : %s", qUtf8Printable(argument));
  if (pid) *pid = started;
  return true;
}

ViewerLaunchResult RunViewer(const ViewerLaunchRequest& request, const ViewerLoginValues& login,
                             const SessionRequester& requestSession, const ViewerLaunchPlaces& places) {
  ViewerLaunchResult result;
  // A CRM ticket marks the CRM road, whose caller reports failures itself; ShouldShowServiceError
  // reads this flag.
  result.quietErrors = !request.crmTicket.isEmpty();

  const QString folder = places.programFolder.isEmpty() ? hv::paths::ProgramDir() : places.programFolder;
  if (folder.isEmpty()) {
    HVLOG(3, "CMainControl::RunViewer(strPath is null)");
    result.status = ViewerLaunchStatus::NoProgramFolder;
    return result;
  }
  // Checked before the session is asked for: a console without its viewer opens no room.
  const QString program = QDir(folder).absoluteFilePath(ViewerProgramName());
  const QFileInfo programInfo(program);
  if (!programInfo.isFile() || !programInfo.isExecutable()) {
    HVLOG(3, "CMainControl::RunViewer(no viewer program %s)", qUtf8Printable(program));
    result.status = ViewerLaunchStatus::ProgramMissing;
    return result;
  }

  // A GUID the caller already has is kept, so the session request, the parameter string and the
  // result all carry the same GUID.
  result.viewerGuid = request.viewerGuid.isEmpty() ? NewViewerGuid() : request.viewerGuid;
  const ::SessionRequest input = MakeSessionRequest(request, result.viewerGuid);
  HVLOG(1,
        "CMainControl::RunViewer RequestSessionToWeb : RoomID = %s, ViewerGUID = %s, SupportRequestId = %s, "
        "ReservID = %s, ZenIndex = %s",
        qUtf8Printable(request.roomId), qUtf8Printable(result.viewerGuid), qUtf8Printable(request.supportRequestId),
        qUtf8Printable(request.reservationId), qUtf8Printable(request.crmTicket));
  SessionRequestOutcome outcome;
  // With no requester the outcome stays default, which ends in NoSessionAnswer with retCode 0.
  if (requestSession) outcome = requestSession(input);
  result.retCode = outcome.retCode;
  // Only an empty answer counts as a failure. retCode is copied before this check so the caller
  // can pick the service error for it.
  if (outcome.answer.isEmpty()) {
    HVLOG(3, "CMainControl::RunViewer FALSE strResult = %s", qUtf8Printable(request.roomId));
    result.status = ViewerLaunchStatus::NoSessionAnswer;
    return result;
  }

  const QString parameters = BuildViewerParameters(login, request, result.viewerGuid, outcome.answer);
  // An empty places.tempFolder leaves the choice of folder to MakeToFile's own fallback.
  const QString file = MakeToFile(parameters, places.tempFolder);
  if (file.isEmpty()) {
    HVLOG(3, "CMainControl::RunViewer(RunExcute2 Fail) no parameter file");
    result.status = ViewerLaunchStatus::NoParameterFile;
    return result;
  }
  if (!StartViewerProgram(program, file, &result.pid)) {
    // Nothing half-started: the file with the password goes with the failed start.
    QFile::remove(file);
    HVLOG(3, "CMainControl::RunViewer(RunExcute2 Fail)");
    result.status = ViewerLaunchStatus::StartFailed;
    return result;
  }
  // On success the file stays for the viewer to read; this function does not remove it.
  result.parameterFile = file;
  result.status = ViewerLaunchStatus::Started;
  HVLOG(1, "<==CMainControl::RunViewer()");
  return result;
}

}  // namespace hv::session
