// The agent's way in and out: sign-in over the authentication servers, the update check, the
// SessionServer presence with its confirmation, and the logout that undoes it all.
#include "agent/channel/HVAgentSServer.h"
#include "agent/config/AgentRegistry.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"
#include "common/IniFile.h"
#include "common/SettingsTree.h"
#include "common/TextFormat.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>

namespace {
// Passed to the updater module before it counts the modules to update.
constexpr int kUpdateDownloadTimeoutMs = 5000;

QString InfoIni() { return CIniFile::InProgramDir(QStringLiteral("info.ini")).Path(); }

// The updater module's library name on this platform.
QString UpdaterLibraryPath() {
  // HV_UPDATER_LIBRARY replaces the default path in the program folder.
  const QString env = qEnvironmentVariable("HV_UPDATER_LIBRARY");
  return env.isEmpty() ? hv::paths::ProgramDir() + QStringLiteral("/libkxautoup.so") : env;
}
}  // namespace

// Puts id and password into the live authentication record and hands back what was there, so
// RestoreLoginCredentials can put the old values back afterwards.
void CMainControl::SwapLoginCredentials(const QString& id, const QString& password, QString* previousId,
                                        QString* previousPassword) {
  ServerRecord& auth = AfxWeb().Settings().authServer;
  *previousId = auth.User();
  *previousPassword = auth.Password();
  auth.SetUser(id);
  auth.SetPassword(password);
}

void CMainControl::RestoreLoginCredentials(const QString& id, const QString& password) {
  ServerRecord& auth = AfxWeb().Settings().authServer;
  auth.SetUser(id);
  auth.SetPassword(password);
}

// Checks in a fixed order: host and port first, then both credentials empty, then the id alone,
// then the password alone. It returns 2 when all are present, otherwise it shows the first failing
// check's message and returns 0; host, port and id set with an empty password gives
// IDS_MSG_INPUT_PASSWORD.
int CMainControl::LoginResult() {
  const ServerRecord& auth = AfxWeb().Settings().authServer;
  const char* key = nullptr;
  if (auth.Host().isEmpty() || auth.port == 0)
    key = "IDS_MSG_CHECK_AUTH_SERVER_OR_PORT";
  else if (auth.User().isEmpty() && auth.Password().isEmpty())
    key = "IDS_MSG_INPUT_ID_PWD";
  else if (auth.User().isEmpty())
    key = "IDS_MSG_INPUT_ID";
  else if (auth.Password().isEmpty())
    key = "IDS_MSG_INPUT_PASSWORD";
  if (!key) return 2;
  SendMessageBox(ResourceText(QString::fromLatin1(key)), 64);
  return 0;
}

// Returns the outcome of the authentication call. On 0 the web client's error is kept for
// NoAnswerMessage; on 2 the request-list and accept pages are recorded and the login window is
// asked for the update check; on 3 CrmParam is written, the service logout is called and an update
// is run, and when no updater starts the main frame goes back to the login step.
int CMainControl::LoginWeb() {
  AgentWeb& web = AfxWeb();
  AgentSessionState = 7;
  LastLoginError = 0;
  web.SelectAuthServer(0);
  // Kept apart: after an auto-login the saved record is emptied before the channel opens.
  m_loginId = web.Settings().authServer.User();
  int status = 0;
  int outcome = 0;
  {
    // The answer's settings (server set, TLS type) reach the file in one write.
    hv::SettingsTree::Batch batch(hv::SettingsTree::ForCurrentUser());
    outcome = web.CallAuthPageOverServers(web.ProductIndex(), status, Language);
  }
  HVLOG(1, "CMainControl::LoginWeb : outcome %d (HTTP %d)", outcome, status);
  if (outcome == 0) LastLoginError = web.LastLoginError();
  if (outcome == 2) {
    m_signInState = 2;
    {
      std::lock_guard lock(m_pageTableLock);
      m_pageTable[QStringLiteral("KSTX_REQUEST_LIST")] = web.Url(QStringLiteral("URL_SUPPORTREQUEST_LIST"));
      m_pageTable[QStringLiteral("KSTX_REQUEST_ACCEPT")] = web.Url(QStringLiteral("URL_SUPPORTREQUEST_ACCEPT"));
    }
    // A short pause before the update check, as the service expects; stops early when closing.
    for (int i = 0; i < 7 && !IsClosing(); ++i) QThread::msleep(100);
    if (!IsClosing()) SendToWindow(enWndLogIn, hv::WM_LOGIN_UPDATE_CHECK);
  } else if (outcome == 3) {
    AfxRegistry()->WriteCommonString(QStringLiteral("CrmParam"), AfxRegistry()->m_strCrmParam);
    web.CallAgentLogOutPage();
    if (ModuleUpdate(true) == 0) SendToWindow(enWndMainFrame, hv::WM_SET_STEP, AgentStepLogin);
  }
  return outcome;
}

// A missing autoUpdate value counts as 1; any other value skips the check and clears both the
// member and the web client's flag, which are always set together.
bool CMainControl::IsUpdate() {
  const int autoUpdate = CIniFile(InfoIni()).GetInt(QStringLiteral("General"), QStringLiteral("autoUpdate"), 1);
  if (autoUpdate != 1) {
    HVLOG(1, "CMainControl::IsUpdate : autoUpdate %d, no update check", autoUpdate);
    UpdateNeeded = false;
    AfxWeb().SetUpdateNeeded(false);
    return false;
  }
  QLibrary lib(UpdaterLibraryPath());
  if (!lib.load()) {
    // Without the updater module the update counts as needed: the updater program repairs it.
    HVLOG(3, "CMainControl::IsUpdate : updater module missing (%s)", qUtf8Printable(lib.errorString()));
    UpdateNeeded = true;
    AfxWeb().SetUpdateNeeded(true);
    return true;
  }
  using SetInfoFn = void (*)(const char*);
  using SetTimeoutFn = void (*)(int);
  using CountFn = int (*)();
  // Each export is optional: a missing count function gives -1, so no update is marked as needed,
  // while missing setters are simply skipped.
  auto setInfo = reinterpret_cast<SetInfoFn>(lib.resolve("KXSetInfofile"));
  auto setTimeout = reinterpret_cast<SetTimeoutFn>(lib.resolve("KXSetDownloadTimeout"));
  auto count = reinterpret_cast<CountFn>(lib.resolve("KXUpdateCountCheck"));
  if (setInfo) setInfo(QFile::encodeName(InfoIni()).constData());
  if (setTimeout) setTimeout(kUpdateDownloadTimeoutMs);
  const int modules = count ? count() : -1;
  HVLOG(1, "CMainControl::IsUpdate : %d module(s) to update", modules);
  UpdateNeeded = modules >= 1;
  AfxWeb().SetUpdateNeeded(UpdateNeeded);
  return UpdateNeeded;
}

// Returns false when there is no program folder or no executable kxautoup in it; otherwise it
// returns whether the updater started detached, with the program folder as its working folder.
bool CMainControl::RunUpdate(bool allNew) {
  const QString folder = hv::paths::ProgramDir();
  if (folder.isEmpty()) return false;
  if (allNew) CIniFile(InfoIni()).SetString(QStringLiteral("General"), QStringLiteral("AllNewUpdate"), QStringLiteral("1"));
  const QString updater = folder + QStringLiteral("/kxautoup");
  if (!QFileInfo(updater).isExecutable()) {
    HVLOG(3, "CMainControl::RunUpdate : no updater program at %s", qUtf8Printable(updater));
    return false;
  }
  return hv::StartDetached(updater, {QStringLiteral("-inifile")}, folder);
}

// Returns 0 and changes nothing when the updater did not start. Otherwise the settings are saved,
// then the exit flags are set and quit is queued, so it runs from the event loop after the current
// call has returned.
int CMainControl::ModuleUpdate(bool allNew, bool) {
  if (!RunUpdate(allNew)) return 0;
  g_pGlobalData->ExitRequested = true;
  SaveAuthServerToIni();
  AfxRegistry()->SaveSettings(AfxWeb().Settings());
  if (m_OtherData.AutoLogin.Flag)
    AfxRegistry()->WriteSettingsString(QStringLiteral("AutoLoginParam"), m_OtherData.AutoLogin.ParamText);
  g_pGlobalData->m_bClose = true;
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  return 1;
}

// --- SessionServer presence ---------------------------------------------------------------------

int CMainControl::OpenSessionServer() {
  // fail's argument is what the caller gets: 0 without data or when Create fails, 1 when a channel
  // already exists; each path through fail logs out and tells the login and main windows.
  if (IsClosing()) return 0;
  auto fail = [this](int result) {
    LogOut(false);
    LoginState = 2;
    SendToWindow(enWndLogIn, hv::WM_LOGIN_COMPLATE, 1);
    SendToWindow(enWndMainFrame, hv::WM_STEP_PENDING);
    return result;
  };
  if (!m_pData) return fail(0);
  if (m_pSessionServer) return fail(1);

  AgentWeb& web = AfxWeb();
  const LoginValues& v = web.Values();
  web.SetSessionIndex(0);
  auto* channel = new CHVAgentSServer(this, this);
  // m_loginId is used rather than the live record, which may have been emptied since LoginWeb.
  channel->SetIdentity(v.sencurid, m_loginId, v.sgroupId, v.scenterId);
  channel->SetLogoutPageBase(web.Url(QStringLiteral("URL_LOGOUT4SESSION")), v.encurid);
  ChannelServerSet set;
  for (const SessionServerEntry& e : web.SessionServers()) set.append(ChannelServer{e.host, e.port, e.serverId});
  channel->SetServerSet(set);
  channel->ShareServerIndex(web.SharedSessionIndex());
  channel->SetServerIndex(0);
  // HV_CA_FILE, when set, names the certificate authority file for the channel.
  const QString caFile = qEnvironmentVariable("HV_CA_FILE");
  if (!caFile.isEmpty()) channel->SetCaFile(caFile);
  // Stored before Create, so that CloseSessionServer on the failure path finds the channel and
  // releases it.
  m_pSessionServer = channel;

  const QString host = v.sessionAddr.isEmpty() ? v.sessionIp : v.sessionAddr;
  const ServerRecord& proxy = web.Settings().proxy;
  // The proxy is used only when the lowest bit of proxyType is set.
  const bool useProxy = (web.Settings().proxyType & 0x1) != 0;
  if (!channel->Create(host, v.sessionPort, useProxy ? &proxy : nullptr, v.channelSecurity)) {
    HVLOG(3, "CMainControl::OpenSessionServer : the channel could not be created");
    CloseSessionServer();
    return fail(0);
  }
  // 1 means the channel was created and the login was sent, not that the login succeeded.
  channel->AgentLogin(0);
  return 1;
}

void CMainControl::CloseSessionServer() {
  if (!m_pData || !m_pSessionServer) return;
  CHVAgentSServer* channel = m_pSessionServer;
  // Cleared before Close, so a nested call during Close finds no channel and returns.
  m_pSessionServer = nullptr;
  channel->Close();
  // It may be reporting to us right now: let it finish that call first.
  channel->deleteLater();
}

// Posts the login confirmation; when no answer came, it tries each alternate authentication host
// in turn until one answers, skipping empty host names. It returns empty when every server failed.
QString CMainControl::CallAuthOkPage() {
  AgentWeb& web = AfxWeb();
  const QString url = web.Url(QStringLiteral("URL_LOGINOK"));
  auto post = [&] {
    // The body is built inside post, so each repeat uses the ids that are current after the
    // switch.
    const QString body = QStringLiteral("encurid=%1&authServerId=%2&sessionServerId=%3")
                             .arg(web.Encurid(), web.GetAuthSvrID(), web.GetSessionSvrID());
    return web.CallPageEx(web.Url(QStringLiteral("URL_LOGINOK")), body);
  };
  QString answer = url.isEmpty() ? QString() : post();
  for (int i = 0; answer.isEmpty() && i < web.AuthServerCount(); ++i) {
    const QString host = web.AlternateAuthHost(i);
    if (host.isEmpty()) continue;
    web.SwitchAuthServer(host);
    answer = post();
  }
  return answer;
}

int CMainControl::CallAgentLogOutPage() { return AfxWeb().CallAgentLogOutPage() ? 1 : 0; }

void CMainControl::AgentReconnecting() {
  // Only the first report of an outage acts; AgentConnected or LogOut clears the flag.
  if (m_bSessionReconnect) return;
  m_bSessionReconnect = true;
  SendToWindow(enWndReady, hv::WM_RECONNECT_STATE, 1);
  SendToWindow(enWndMainFrame, hv::WM_SET_STEP, AgentStepUpdate);
  LoginState = 1;
}

void CMainControl::AgentConnected() {
  const QString answer = CallAuthOkPage();
  // A missing or non-numeric RETCODE reads as 0 and takes the logout path below.
  const int retCode = HVWeb::GetTag(answer, QStringLiteral("RETCODE")).toInt();
  HVLOG(1, "CMainControl::AgentConnected : RETCODE %d", retCode);
  if (m_bSessionReconnect) {
    m_bSessionReconnect = false;
    SendToWindow(enWndReady, hv::WM_RECONNECT_STATE, 0);
  }
  if (retCode == 100) {
    SendToWindow(enWndEditInfo, hv::WM_WEBQUERY_USERNAME);
    SendToWindow(enWndMainFrame, hv::WM_STEP_PENDING);
    // Automatic logout is switched on only when a close time is set.
    SendToWindow(enWndMainFrame, hv::WM_AUTO_LOGOUT, AutoCloseMinutes() != 0 ? 1 : 0);
    return;
  }
  AgentSessionState = 0;
  LogOut(false);
  LoginState = 2;
  SendToWindow(enWndLogIn, hv::WM_LOGIN_COMPLATE, 1);
  SendToWindow(enWndMainFrame, hv::WM_STEP_PENDING);
}

void CMainControl::LogOut() { LogOut(false); }

void CMainControl::AgentKilled() {
  // State 5 makes the next LogOut show the "logged out by another user" message.
  AgentSessionState = 5;
  PostToWindow(enWndMainFrame, hv::WM_AGENT_KILLED);
}

// With ask, any answer other than 6 is returned unchanged and nothing is logged out. Otherwise the
// open dialogs are closed without asking, and 6 is returned after the logout. The state messages
// are chosen before AgentSessionState is reset to 7.
int CMainControl::LogOut(bool ask) {
  AgentWeb& web = AfxWeb();
  web.SelectAuthServer(0);
  web.SetSessionIndex(0);
  if (ask) {
    const intptr_t answer = SendToWindow(enWndMainFrame, hv::WM_LOGOUT_QUESTION);
    if (answer != 6) return int(answer);
  } else {
    CloseOpenDialogs();
    PostToWindow(enWndMainFrame, hv::WM_WORK_VIEW, 0);
  }
  m_bSessionReconnect = false;
  LoginState = 0;
  PostToWindow(enWndMainFrame, hv::WM_NOTIFY_REMOVE_ALL);
  // The pending transfer and share notices are refused while the session token is still valid:
  // after the logout page the service would not take the rejections.
  RemoveAllNotify();
  SendToWindow(enWndMainFrame, hv::WM_SESSIONLIST_ITEM_REMOVE_ALL, 1000);
  web.CallAgentLogOutPage();
  CloseSessionServer();
  SendToWindow(enWndMainFrame, hv::WM_AUTO_LOGOUT, 0);
  if (AgentSessionState == 5) PostMessageBox(ResourceText(QStringLiteral("IDS_MSG_LOGGED_OUT_BY_ANOTHER_USER")), 64);
  if (AgentSessionState == 4) PostMessageBox(ResourceText(QStringLiteral("IDS_MSG_COULD_NOT_RECEIVE_INFO")), 64);
  PostToWindow(enWndLogIn, hv::WM_INIT_LOGOUT, 0);
  m_signInState = 0;
  AgentSessionState = 7;
  // With auto-login on, a second notice with 1 follows the first one.
  if (m_OtherData.AutoLogin.Flag) PostToWindow(enWndLogIn, hv::WM_INIT_LOGOUT, 1);
  CustomerPopups.clear();
  TransferPopups.clear();
  SharePopups.clear();
  InitAutoLogin();
  return 6;
}

// The credentials go into the live record first, because SaveSettings writes that record.
void CMainControl::SaveConfig(const QString& id, const QString& password) {
  ServerRecord& auth = AfxWeb().Settings().authServer;
  auth.SetUser(id);
  auth.SetPassword(password);
  AfxRegistry()->SaveSettings(AfxWeb().Settings());
  AfxRegistry()->WriteCommonString(QStringLiteral("CrmParam"), AfxRegistry()->m_strCrmParam);
}

void CMainControl::WriteSkinFolder() {
  CIniFile(InfoIni()).SetString(QStringLiteral("General"), QStringLiteral("SkinWorkDir2"), AfxWeb().Values().skinDir);
}

void CMainControl::ShowServiceError(int code) { AfxWeb().ShowServiceError(code, false); }

QString CMainControl::LockedAccountMessage() const {
  const LoginValues& v = AfxWeb().Values();
  // Both remaining values below 1 means no waiting time is known; 2 minutes 30 seconds fills the
  // format with "2" and "30".
  if (v.remainingMinute < 1 && v.remainingSecond < 1) return ResourceText(QStringLiteral("IDS_MSG_LOGIN_FAIL_CONTACT_ADMIN"));
  // The text is a format with the minutes and the seconds, in that order. It comes from a
  // language file: filled by the checked formatter, never by printf.
  return hv::FormatText(ResourceText(QStringLiteral("IDS_MSG_LOGIN_FAIL_TRY_AGAIN_AFTER_TIME")),
                        {QString::number(v.remainingMinute), QString::number(v.remainingSecond)});
}

QString CMainControl::NoAnswerMessage() const {
  const int code = LastLoginError;
  QString codeLine = ResourceText(QStringLiteral("IDS_ERROR_CODE1"));
  // A text without '%' is not a format, so the code is appended after a space instead.
  codeLine = codeLine.contains(QLatin1Char('%')) ? hv::FormatText(codeLine, {QString::number(code)})
                                                : codeLine + QLatin1Char(' ') + QString::number(code);
  // A proxy that cannot be reached is the agent's own setting to fix: say so in their language.
  const WebSettings& net = AfxWeb().Settings();
  // A proxy failure is named only when the proxy is switched on and has a host; otherwise the
  // transport's error text comes first, then the generic message.
  const bool viaProxy = (net.proxyType & 0x1) && !net.proxy.Host().isEmpty();
  if (viaProxy && HttpClient::IsProxyFailure(code, viaProxy)) {
    const QString where = QStringLiteral("%1:%2").arg(net.proxy.Host()).arg(net.proxy.port);
    return hv::FormatText(ResourceText(QStringLiteral("IDS_MSG_PROXY_UNREACHABLE")), {where}) + QStringLiteral("\n\n") +
           codeLine;
  }
  const QString transport = AfxWeb().LastErrorText();
  if (!transport.isEmpty()) return transport + QLatin1Char('\n') + codeLine;
  return ResourceText(QStringLiteral("IDS_MSG_LOGIN_FAIL_ERROR")) + QStringLiteral("\n\n") + codeLine;
}

void CMainControl::ShowLoginNotices() {
  const QString notice = AfxWeb().Url(QStringLiteral("URL_AGENT_NOTICE"));
  if (!notice.isEmpty()) NotifyDialog(notice, false);
  QString urgent = AfxWeb().Url(QStringLiteral("URL_AGENT_NOTICE_URGENCY"));
  // Encoded ampersands are decoded in the urgent notice's address before it is opened.
  urgent.replace(QLatin1String("&amp;"), QLatin1String("&"));
  if (!urgent.isEmpty()) NotifyDialog(urgent, true);
}
