/*
 * Starts a text-chat session for an accepted support request or shared chat room. AcceptSupport
 * posts the accept form and ParseAcceptAnswer turns the tagged answer into session data and page
 * URLs, which are merged into the caller's page table. RunChatForApp runs the whole order: check
 * the program, accept, get the request details, choose the relay, write the key=value chat data
 * file, then start the program detached with semicolon-joined arguments that name that file. Each
 * failure sets a status and returns; a failed start also removes the data file.
 */
#include "agent/session/ChatLaunch.h"

#include "agent/log/DeveloperLog.h"
#include "common/FormBody.h"
#include "common/IniFile.h"
#include "common/TagReader.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::session {
namespace {

// urlInfo element -> page-table key.
const struct {
  // ParseAcceptAnswer stores each tag found inside urlInfo, even an empty one, under its key.
  const char* tag;
  const char* key;
} kUrlInfoPages[] = {
    {"urlConnectOk", "KSTX_REQUEST_URLCONNECTOK"},
    {"urlCloseSession", "KSTX_REQUEST_CLOSESESSION"},
    {"urlReport", "KSTX_TEXTCHAT_REPORT"},
    {"urlReportSave", "KSTX_TEXTCHAT_REPORTSAVE"},
    {"urlShortmsg", "KSTX_TEXTCHAT_SHORTMSG"},
    {"urlFavorite", "KSTX_TEXTCHAT_FAVORITE"},
    {"urlFavoriteFile", "KSTX_TEXTCHAT_FAVORITEFILE"},
    {"urlFavoriteFileDownload", "KSTX_TEXTCHAT_FAVOFILEDOWN"},
    {"urlAgree", "KSTX_URLAGREE"},
};

// Login URL -> page-table key, set on every accepted answer.
const struct {
  // AcceptSupport copies each URL from login.urls under its key; a missing URL is stored as an
  // empty value.
  const char* url;
  const char* key;
} kLoginPages[] = {
    {"URL_SUPPORT_LOG_SAVE", "KSTX_TEXTCHAT_SAVEMESSAGE"},
    {"URL_CHATSESSIONSHARE_LIST", "KSTX_SESSIONSHARE_LIST"},
    {"URL_CHATSESSIONSHARE_REQUEST", "KSTX_SESSIONSHARE_REQUEST"},
    {"URL_CHATSESSIONSHARE_CONFIRM", "KSTX_SESSIONSHARE_CONFIRM"},
    {"URL_CHATSESSIONSHARE_CONNECTOK", "KSTX_SESSIONSHARE_CONNECTOK"},
    {"URL_CHATSESSIONSHARE_WAIT", "KSTX_SESSIONSHARE_WAIT"},
};

// The value of a tag and whether the tag is there at all (an empty value is still a value).
bool HasTag(QStringView text, const char* tag, QString* value) {
  // The element is matched as <name>...</name>; the return value tells a missing tag apart from an
  // empty one.
  const QString name = QLatin1String(tag);
  return hv::GetTagStr(text, QString(QLatin1Char('<') + name + QLatin1Char('>')),
                       QString(QLatin1String("</") + name + QLatin1Char('>')), *value);
}

QString Tag(QStringView text, const char* tag) { return hv::GetTag(text, QString::fromLatin1(tag)); }
int IntTag(QStringView text, const char* tag) { return hv::ToIntLeading(Tag(text, tag)); }

// One line of the chat data: a value never ends its line early.
void AddEntry(QString& out, const char* key, const QString& value) {
  QString v = value;
  // "a\r\nb" becomes "a  b", so a value can never start a second key=value line.
  v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  v.remove(QChar(0));
  out += QLatin1String(key) + QLatin1Char('=') + v + QLatin1Char('\n');
}
void AddEntry(QString& out, const char* key, qint64 value) { AddEntry(out, key, QString::number(value)); }

// The chat data holds the session token: created exclusively, for the user only.
QString WriteChatDataFile(const QString& folder, const QString& text) {
  // An empty folder falls back to the cache directory; if neither is a directory, no file is
  // written.
  const QString dir = folder.isEmpty() ? hv::paths::CacheDir() : folder;
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
    HVLOG(3, "RunChatForApp(no folder for the chat data: %s)", qUtf8Printable(dir));
    return QString();
  }
  const QByteArray bytes = text.toUtf8();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString path = QDir(dir).absoluteFilePath(
        QStringLiteral("C%1.tmp").arg(QString::number(QRandomGenerator::system()->generate(), 16).toUpper()));
    // O_EXCL fails on a name that already exists and O_NOFOLLOW refuses a link at the path; mode
    // 0600 lets only the owner read the file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A name that is taken costs one of the 16 tries; any other error gives up.
      if (errno == EEXIST) continue;
      break;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
      // Partial writes continue from where they stopped, EINTR retries, and 0 or another error
      // stops writing.
      const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    // Success needs a clean close and every byte written; otherwise the partial file is removed.
    const bool ok = ::close(fd) == 0 && done == bytes.size();
    if (ok) return path;
    QFile::remove(path);
    break;
  }
  HVLOG(3, "RunChatForApp(the chat data could not be written in %s)", qUtf8Printable(dir));
  return QString();
}

// The request details page: "agentId=%s&guid=%s"; nothing when it gives no answer.
std::optional<SupportRequestInfo> FetchRequestDetails(const ChatLaunchRequest& request, const ChatLoginValues& login,
                                                      const FormPoster& post) {
  // No page or no poster means no details and no post.
  if (request.requestDetailsPage.isEmpty() || !post) return std::nullopt;
  HVLOG(0, "==>Web Query::RunChatForApp");
  HVLOG(0, "->Web Query::RunChatForApp");
  const QString body = hv::FormBody().Add("agentId", login.encurid).Add("guid", request.requestGuid).Text();
  const QString answer = post(request.requestDetailsPage, body);
  HVLOG(0, "<- Web Query::RunChatForApp, Result = %d", answer.isEmpty() ? 0 : 1);
  HVLOG(0, "<==Web Query::RunChatForApp");
  // An empty answer or one longer than kMaxAcceptAnswerChars gives no details.
  if (answer.isEmpty() || answer.size() > kMaxAcceptAnswerChars) {
    HVLOG(3, "RunChatForApp(Status=%d, %s)", 0, "no request details");
    return std::nullopt;
  }
  SupportRequestInfo info;
  info.clientName = Tag(answer, "CLIENTNAME");
  info.clientTel = Tag(answer, "CLIENTTEL");
  info.clientEmail = Tag(answer, "CLIENTEMAIL");
  info.requestDt = Tag(answer, "REQUESTDT");
  info.supportType = IntTag(answer, "SUPPORTTYPE");
  info.requestContent = Tag(answer, "REQUESTCONTENT");
  return info;
}

}  // namespace

AcceptAnswer ParseAcceptAnswer(QStringView text) {
  AcceptAnswer a;
  // An over-long answer returns a default AcceptAnswer with nothing parsed.
  if (text.size() > kMaxAcceptAnswerChars) {
    HVLOG(3, "acceptSupport : answer of %lld characters refused", static_cast<long long>(text.size()));
    return a;
  }
  QString result;
  QString code;
  // The answer needs a RESULT element with a non-blank RETCODE inside it; an empty answer fails
  // here without a log line.
  if (!HasTag(text, "RESULT", &result) || !HasTag(result, "RETCODE", &code) || code.trimmed().isEmpty()) {
    if (!text.isEmpty()) HVLOG(3, "acceptSupport : the answer holds no RESULT with a RETCODE");
    return a;
  }
  a.retCode = hv::ToIntLeading(code);
  // Only code 100 goes on to parse the session and page URLs.
  if (a.retCode != 100) return a;

  ChatSessionData& s = a.session;
  s.roomId = Tag(result, "ROOMID");
  s.relayAddr = Tag(result, "vhubAddr");
  s.relayIp = Tag(result, "vhubIp");
  s.relayPort = IntTag(result, "vhubPort");
  QString options;
  // Without optionInfo, the option fields keep their defaults.
  if (HasTag(result, "optionInfo", &options)) {
    s.configFunction = IntTag(options, "configFunction");
    s.configOption = IntTag(options, "configOption");
    s.sendFileSize = IntTag(options, "sendFileSize");
    s.remoteControl = IntTag(options, "remoteCtrl");
    s.agentLog = IntTag(options, "agentLogFileRecord");
    s.customerLog = IntTag(options, "customerAgentLogFileRecord");
    s.bannerImage = Tag(options, "chatBannerImage");
    s.bannerLink = Tag(options, "chatBannerLink");
  }
  QString urls;
  if (HasTag(result, "urlInfo", &urls)) {
    for (const auto& p : kUrlInfoPages) {
      QString value;
      if (HasTag(urls, p.tag, &value)) a.pages.insert(QLatin1String(p.key), value);
    }
  }
  return a;
}

int AcceptSupport(const QString& guid, int runType, const ChatLoginValues& login, QMap<QString, QString>& pageTable,
                  const FormPoster& post, ChatSessionData* session) {
  QString page;
  QString body;
  // A chat share posts agentId, roomId and srQuery=1 to the login's share-confirm URL; any other
  // run type posts encurid and guid to the page table's KSTX_REQUEST_ACCEPT.
  if (runType == kChatShare) {
    body = hv::FormBody().Add("agentId", login.encurid).Add("roomId", guid).Add("srQuery", 1).Text();
    page = login.urls.value(QStringLiteral("URL_CHATSESSIONSHARE_CONFIRM"));
    HVLOG(0, "==>Web Query::CMainControl::acceptSupport()");
    HVLOG(0, "-> Web Query::CMainControl::acceptSupport(runType == chat)");
  } else {
    body = hv::FormBody().Add("encurid", login.encurid).Add("guid", guid).Text();
    page = pageTable.value(QStringLiteral("KSTX_REQUEST_ACCEPT"));
    HVLOG(0, "==>Web Query::CMainControl::acceptSupport-KSTX_REQUEST_ACCEPT(runType != chat)");
  }
  // A missing page or poster is treated as no answer.
  const QString answer = (page.isEmpty() || !post) ? QString() : post(page, body);
  if (runType == kChatShare)
    HVLOG(0, "<- Web Query::CMainControl::acceptSupport, Result = %d", answer.isEmpty() ? 0 : 1);
  else
    HVLOG(0, "<==Web Query::MainFrame::acceptSupport()");
  if (answer.isEmpty()) {
    HVLOG(3, "Query Failed : %d/%d", page.isEmpty() ? 1 : 0, 0);
    return kAcceptNoAnswer;
  }
  const AcceptAnswer a = ParseAcceptAnswer(answer);
  // Any code other than 100 is returned unchanged, and the session and page table are left alone.
  if (a.retCode != 100) return a.retCode;
  if (session) *session = a.session;
  // insert replaces existing keys, so the newest answer's URLs win.
  for (auto it = a.pages.cbegin(); it != a.pages.cend(); ++it) pageTable.insert(it.key(), it.value());
  // These keys are rewritten on every accepted answer; a URL missing from login.urls becomes an
  // empty value.
  for (const auto& p : kLoginPages) pageTable.insert(QLatin1String(p.key), login.urls.value(QLatin1String(p.url)));
  return a.retCode;
}

// Network type 0 uses the session's relay as given. Any other type uses kTestRelayPort and the
// TestRelayHost, or the session's address if no host is set. The IP is always the session's.
RelayEndpoint ChatRelay(const ChatSessionData& session, int networkType, const QString& testRelayHost) {
  if (networkType != 0) {
    if (testRelayHost.isEmpty()) {
      HVLOG(3, "RunChatForApp(networkType %d without a TestRelayHost: the relay %s is used)", networkType,
            qUtf8Printable(session.relayAddr));
      return {session.relayAddr, session.relayIp, kTestRelayPort};
    }
    return {testRelayHost, session.relayIp, kTestRelayPort};
  }
  return {session.relayAddr, session.relayIp, session.relayPort};
}

// For a chat share on network 0 this starts "ClientType=0;ServerMode=1;NetworkType=0;…"; ChatData
// is added only when a file path is given.
QString BuildChatArguments(int runType, int networkType, int productType, const QString& localNetData,
                           int reportViewFlag, const QString& chatDataFile) {
  QStringList e;
  e << QStringLiteral("ClientType=0") << QStringLiteral("ServerMode=%1").arg(runType == kChatShare ? 1 : 0)
    << QStringLiteral("NetworkType=%1").arg(networkType) << QStringLiteral("ProductType=%1").arg(productType)
    << QStringLiteral("LocalNetData=%1").arg(localNetData) << QStringLiteral("RunType=%1").arg(runType)
    << QStringLiteral("ReportViewFlag=%1").arg(reportViewFlag);
  if (!chatDataFile.isEmpty()) e << QStringLiteral("ChatData=%1").arg(chatDataFile);
  return e.join(QLatin1Char(';'));
}

void ReadChatNetworkSettings(const QString& infoIniPath, ChatLaunchPlaces* places) {
  // A null places is ignored; networkType defaults to 0 and the host is trimmed.
  if (!places) return;
  const CIniFile ini(infoIniPath);
  places->networkType = ini.GetInt(QStringLiteral("General"), QStringLiteral("networkType"), 0);
  places->testRelayHost = ini.GetString(QStringLiteral("General"), QStringLiteral("TestRelayHost")).trimmed();
}

QString ChatProgramName() { return QStringLiteral("kxtextchatu"); }

QString BuildChatData(const ChatLaunchRequest& request, const ChatLoginValues& login,
                      const QMap<QString, QString>& pageTable, const ChatSessionData& session,
                      const RelayEndpoint& relay, const std::optional<SupportRequestInfo>& details,
                      const QString& chatGuid) {
  QString out;
  AddEntry(out, "ProductType", login.productType);
  // Random is a number from 0 to 99999, and Port is always 9500.
  AddEntry(out, "Random", QRandomGenerator::global()->bounded(100000));
  AddEntry(out, "RoomID", session.roomId);
  AddEntry(out, "ChatGUID", chatGuid);
  AddEntry(out, "Port", 9500);
  AddEntry(out, "AgentId", login.encurid);
  AddEntry(out, "AgentName", login.userName.isEmpty() ? login.defaultUserName : login.userName);
  AddEntry(out, "RelayAddr", relay.addr);
  AddEntry(out, "RelayIp", relay.ip);
  AddEntry(out, "RelayPort", relay.port);
  AddEntry(out, "CloseSessionURL", pageTable.value(QStringLiteral("KSTX_REQUEST_CLOSESESSION")));
  AddEntry(out, "RealSsl", login.realSsl ? 1 : 0);
  // RemoteSession is 1 whenever SSH_CONNECTION is set in the environment.
  AddEntry(out, "RemoteSession", qEnvironmentVariableIsSet("SSH_CONNECTION") ? 1 : 0);
  AddEntry(out, "ClientType", 0);
  AddEntry(out, "ServerMode", request.runType == kChatShare ? 1 : 0);
  AddEntry(out, "AuthUserIden", login.userId);
  const struct {
    const char* name;
    const char* key;
  } pages[] = {
      {"ConnectOkayPageURL", "KSTX_REQUEST_URLCONNECTOK"}, {"SaveMessage", "KSTX_TEXTCHAT_SAVEMESSAGE"},
      {"Report", "KSTX_TEXTCHAT_REPORT"}, {"ReportSave", "KSTX_TEXTCHAT_REPORTSAVE"},
      {"ShortcutsURL", "KSTX_TEXTCHAT_SHORTMSG"}, {"FavoriteURL", "KSTX_TEXTCHAT_FAVORITE"},
      {"FavoriteFileURL", "KSTX_TEXTCHAT_FAVORITEFILE"}, {"FavoriteFileDownloadURL", "KSTX_TEXTCHAT_FAVOFILEDOWN"},
      {"SessionShareListURL", "KSTX_SESSIONSHARE_LIST"}, {"SessionShareRequestURL", "KSTX_SESSIONSHARE_REQUEST"},
      {"SessionShareConfirmURL", "KSTX_SESSIONSHARE_CONFIRM"},
      {"SessionShareConnectOKURL", "KSTX_SESSIONSHARE_CONNECTOK"},
      {"SessionShareWaitURL", "KSTX_SESSIONSHARE_WAIT"}, {"UrlAgreeURL", "KSTX_URLAGREE"},
  };
  // A key missing from the page table gives an empty value, so every name is always written.
  for (const auto& p : pages) AddEntry(out, p.name, pageTable.value(QLatin1String(p.key)));
  AddEntry(out, "ConfigFunction", session.configFunction);
  AddEntry(out, "ConfigOption", session.configOption);
  AddEntry(out, "SendFileSize", session.sendFileSize);
  AddEntry(out, "RemoteControl", session.remoteControl);
  AddEntry(out, "AgentLog", session.agentLog);
  AddEntry(out, "CustomerLog", session.customerLog);
  AddEntry(out, "ReportViewFlag", login.reportViewFlag);
  AddEntry(out, "BannerImage", session.bannerImage);
  AddEntry(out, "BannerLink", session.bannerLink);
  // The client lines, marked by UseReqInfo=1, are written only when details were given or fetched.
  if (details) {
    AddEntry(out, "UseReqInfo", 1);
    AddEntry(out, "clientName", details->clientName);
    AddEntry(out, "clientTel", details->clientTel);
    AddEntry(out, "clientEmail", details->clientEmail);
    AddEntry(out, "requestDt", details->requestDt);
    AddEntry(out, "requestContent", details->requestContent);
    AddEntry(out, "supportType", details->supportType);
  }
  return out;
}

ChatLaunchResult RunChatForApp(const ChatLaunchRequest& request, const ChatLoginValues& login,
                               QMap<QString, QString>& pageTable, const FormPoster& post,
                               const ChatLaunchPlaces& places, ChatSessionData* sessionOut) {
  ChatLaunchResult result;
  HVLOG(1, "==>CMainControl::RunChatForApp(guid=%s)", qUtf8Printable(request.chatGuid));
  HVLOG(0, "CMainControl::RunChatForApp RunType: %d", request.runType);
  HVLOG(0, "Network Type : %d", places.networkType);

  // An empty programFolder falls back to the program directory.
  const QString folder = places.programFolder.isEmpty() ? hv::paths::ProgramDir() : places.programFolder;
  if (folder.isEmpty()) {
    HVLOG(3, "RunChatForApp(strPath is null)");
    result.status = ChatLaunchStatus::NoProgramFolder;
    return result;
  }
  // Checked before the accept: a console without its chat program accepts no chat.
  const QString program = QDir(folder).absoluteFilePath(ChatProgramName());
  const QFileInfo programInfo(program);
  if (!programInfo.isFile() || !programInfo.isExecutable()) {
    HVLOG(3, "CMainControl::RunChatForApp(no chat program %s)", qUtf8Printable(program));
    result.status = ChatLaunchStatus::ProgramMissing;
    return result;
  }

  // An empty chatGuid falls back to login.currentRoomId; the same guid is also written as
  // ChatGUID.
  const QString guid = request.chatGuid.isEmpty() ? login.currentRoomId : request.chatGuid;
  ChatSessionData session;
  result.retCode = AcceptSupport(guid, request.runType, login, pageTable, post, &session);
  if (result.retCode != 100) {
    HVLOG(3, "RunChatForApp(Cannot Check for Support Info)");
    result.status = ChatLaunchStatus::NotAccepted;
    return result;
  }
  // sessionOut is filled only after a successful accept.
  if (sessionOut) *sessionOut = session;

  const std::optional<SupportRequestInfo> details =
      request.requestInfo ? request.requestInfo : FetchRequestDetails(request, login, post);
  const RelayEndpoint relay = ChatRelay(session, places.networkType, places.testRelayHost);
  const QString data = BuildChatData(request, login, pageTable, session, relay, details, guid);
  result.chatDataFile = WriteChatDataFile(places.tempFolder, data);
  if (result.chatDataFile.isEmpty()) {
    result.status = ChatLaunchStatus::NoChatData;
    return result;
  }
  result.arguments = BuildChatArguments(request.runType, places.networkType, login.productType, request.localNetData,
                                        login.reportViewFlag, result.chatDataFile);
  // On failure the data file is removed and its path and pid are cleared, so the caller has
  // nothing left to clean up.
  if (!hv::StartDetached(program, {result.arguments}, folder, &result.pid)) {
    HVLOG(3, "<==CMainControl::RunChatForApp(RunProcess GetLastError = %d)", 0);
    HVLOG(3, "<==CMainControl::RunChatForApp(Full Command = %s %s)", qUtf8Printable(program),
          qUtf8Printable(result.arguments));
    QFile::remove(result.chatDataFile);
    result.chatDataFile.clear();
    result.pid = 0;
    result.status = ChatLaunchStatus::StartFailed;
    return result;
  }
  HVLOG(1, "<==CMainControl::RunChatForApp()");
  result.status = ChatLaunchStatus::Started;
  return result;
}

}  // namespace hv::session
