/*
 * Holds the console's control object: a lazily created single instance that stores the agent's
 * run-time state and connects the web client, the registry settings and the windows. The
 * constructor sets up the session and launch data and hands the web client callbacks that route
 * message boxes, session rejection and setting reads and writes back through this object and the
 * registry. InitWindow and InitData finish start-up once the main window exists, and the
 * destructor first lets running launch workers finish before it frees the data they use. The
 * remaining methods are thin reads and writes of registry settings and web-client values for the
 * windows.
 */
#include "agent/control/MainControl.h"

#include "agent/channel/HVAgentSServer.h"
#include "agent/config/AgentRegistry.h"
#include "agent/config/ProgramSetup.h"
#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"
#include <QVariant>
#include "common/IniFile.h"
#include "common/TagReader.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>
#include <QThread>

GlobalData* g_pGlobalData = nullptr;

namespace {
// Set by the first AfxMainControl call and cleared again by DestroyMainControl.
CMainControl* g_control = nullptr;
}  // namespace

CMainControl* AfxMainControl() {
  // Created on first use, so callers never receive null; after DestroyMainControl a later call
  // builds a fresh object.
  if (!g_control) g_control = new CMainControl();
  return g_control;
}

void DestroyMainControl() {
  delete g_control;
  g_control = nullptr;
}

// A null thread counts as already ended. A thread that ends in time is deleted here. Otherwise it
// is handed to deleteLater on finish, so the caller must not delete it afterwards.
bool WaitThread(QThread* thread, int seconds) {
  if (!thread) return true;
  thread->requestInterruption();
  // The seconds are converted to milliseconds for the deadline, so 5 becomes 5000.
  if (thread->wait(QDeadlineTimer(seconds * 1000))) {
    delete thread;
    return true;
  }
  // Still running: never killed. It ends by itself (it checks m_bClose) and then deletes itself.
  HVLOG(3, "WaitThread : a worker did not end within %d s; left to finish", seconds);
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  return false;
}

CMainControl::CMainControl() {
  RegisterAppMessages();
  m_pData = std::make_unique<SessionData>();
  LaunchData = std::make_unique<::LaunchData>();
  LaunchData->OsName = AgentWeb::OsName();
  // In the user's own cache folder, never the shared /tmp; empty (and logged) when refused.
  LaunchData->TempFolder = hv::paths::TempFolder(QStringLiteral("Helvora Agent"));
  // TempFolder stays empty in this case, and EmptyTempFolder relies on that to skip deleting
  // anything.
  if (LaunchData->TempFolder.isEmpty()) HVLOG(3, "GetHttpFile::Image Size is 0");
  DeveloperLog::Instance();
  AgentWeb& web = AfxWeb();
  // Refusals found on worker threads reach the user through the main window's message boxes.
  web.SetMessageSink([this](const QString&, const QString& text, int style) { PostMessageBox(text, style); });
  web.SetMessageSender([this](const QString&, const QString& text, int style) { SendMessageBox(text, style); });
  // A rejected session sets state 4 (rejected) and makes the main frame log the agent out.
  web.SetSessionRejectedHandler([this] {
    AgentSessionState = 4;
    HVLOG(1, "OnSessionRejected : AgentSessionState = 4");
    SendToWindow(enWndMainFrame, hv::WM_AUTO_LOGOUT, 0);
  });
  // MULTIAUTHSERVER is the one name read as a string; every other setting is a registry DWORD
  // returned as an int. The writer picks string or DWORD from the QVariant's type, so an int value
  // of 3 is written as DWORD 3.
  web.SetSettingHooks(
      [](const QString& name) -> QVariant {
        if (name == QLatin1String("MULTIAUTHSERVER")) {
          QString v;
          AfxRegistry()->ReadCommonString(name, v, QString());
          return v;
        }
        uint32_t d = 0;
        AfxRegistry()->ReadCommonDWORD(name, d, 0);
        return QVariant::fromValue<int>(int(d));
      },
      [](const QString& name, const QVariant& value) {
        if (value.typeId() == QMetaType::QString)
          AfxRegistry()->WriteCommonString(name, value.toString());
        else
          AfxRegistry()->WriteCommonDWORD(name, uint32_t(value.toInt()));
      });
}

CMainControl::~CMainControl() {
  // A standby start still at work uses this object: its window messages no longer wait for the
  // GUI thread, and it gets a short while to end.
  m_windows.SetClosing(true);
  // Workers are waited for before the session and launch data are reset, because they still read
  // both.
  if (!WaitLaunchWorkers(5000)) HVLOG(3, "StartSupportNew : a worker did not end in time");
  m_pData.reset();
  LaunchData.reset();
  CloseSessionServer();
  delete HelperWindow;
  HelperWindow = nullptr;
  delete PipeWindow;
  PipeWindow = nullptr;
}

void CMainControl::PostMessageBox(const QString& text, int style) {
  auto* req = new MessageBoxRequest{g_pGlobalData ? g_pGlobalData->AppName : QString(), text, style};
  // The main window owns the request once it is queued; nobody to take it means we free it.
  if (!PostToWindow(enWndMainFrame, hv::WM_SHOW_MESSAGEBOX, 0, reinterpret_cast<intptr_t>(req))) delete req;
}

intptr_t CMainControl::SendMessageBox(const QString& text, int style) {
  auto* req = new MessageBoxRequest{g_pGlobalData ? g_pGlobalData->AppName : QString(), text, style};
  bool delivered = false;
  // This blocks until the main window answers. delivered reports whether the receiver took the
  // request; only when it did not is the request freed here.
  const intptr_t r = m_windows.SendToWindowTimeout(enWndMainFrame, hv::WM_SHOW_MESSAGEBOX, 0,
                                                   reinterpret_cast<intptr_t>(req), hv::WindowDirectory::kWaitForever,
                                                   &delivered);
  if (!delivered) delete req;
  return r;
}

void CMainControl::InitWindow(QObject*) {
  // Chat programs reach the console under this endpoint name on the message bus.
  m_pData->SharedNetworkName = QStringLiteral("Agent.%1").arg(QCoreApplication::applicationPid());
  HVLOG(0, "SharedNetwork : %s", qUtf8Printable(m_pData->SharedNetworkName));
  if (!PipeWindow) {
    PipeWindow = new QObject(this);
    PipeWindow->setObjectName(QStringLiteral("PipeWindow"));
  }
}

void CMainControl::InitData() {
  // Start-up runs only once; later calls return at once.
  if (m_dataDone) return;
  m_dataDone = true;
  if (!HelperWindow) {
    HelperWindow = new QObject(this);
    HelperWindow->setObjectName(QStringLiteral("Small Application"));
  }
  // ModuleFolder has to be set before the version load and the shortcut refresh below, since both
  // read it.
  ModuleFolder = hv::paths::ProgramDir();
  m_OtherData.Version = hv::config::LoadVersion(ModuleFolder);
  AfxWeb().SetVersion(m_OtherData.Version);
  // Reads AgentReconnect from info.ini, defaulting to 1 when the key or file is absent.
  m_agentReconnect = CIniFile::InProgramDir(QStringLiteral("info.ini")).GetInt(QStringLiteral("General"), QStringLiteral("AgentReconnect"), 1);
  Language = CurrentLanguageCode();
  hv::config::InitDocPath(*AfxRegistry());
  // The product index is set to 0 before SetProductKeyFromType reads it back.
  AfxWeb().SetProductIndex(0);
  m_OtherData.RequestHeaderValue = QStringLiteral("HV50-Agent");
  AfxRegistry()->SetProductKeyFromType(AfxWeb().ProductIndex());
  hv::config::RefreshDesktopShortcut(ModuleFolder);
  AfxRegistry()->MigrateLegacyTimes();
  if (!m_OtherData.RequestHeaderValue.isEmpty())
    AfxWeb().AddUserHeader(QStringLiteral("X-KX-Request"), m_OtherData.RequestHeaderValue);
}

void CMainControl::PrepareServerSets() { AfxWeb().LoadAuthServerSet(); }

// --- auto-login hand-over ---------------------------------------------------------------------

bool CMainControl::ParseAutoLogin(const QString& text) {
  // Resets any earlier hand-over first, so a failed parse leaves no stale login data behind.
  InitAutoLogin();
  const QString inner = HVWeb::GetTag(text, QStringLiteral("AUTOLOGIN"));
  // The ID is taken from inside the AUTOLOGIN tag, while the other fields are read from the whole
  // text. An empty ID rejects the hand-over.
  const QString id = HVWeb::GetTag(inner, QStringLiteral("ID"));
  if (id.isEmpty()) return false;
  AutoLoginInfo& a = m_OtherData.AutoLogin;
  a.ParamText = text;
  a.ID = id;
  a.Password = HVWeb::GetTag(text, QStringLiteral("PASS"));
  QString phone = HVWeb::GetTag(text, QStringLiteral("P_NUMBER"));
  // Separators are stripped, so "010-1234 5678" becomes "01012345678".
  phone.remove(QLatin1Char('-')).remove(QLatin1Char('.')).remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
  a.PhoneNumber = phone;
  a.UserID = HVWeb::GetTag(text, QStringLiteral("UID"));
  if (a.UserID.isEmpty()) a.UserID = id;
  const QString mode = HVWeb::GetTag(text, QStringLiteral("MODE"));
  a.Mode = mode.toInt();
  // Only 1 and 2 are valid modes. "3", an empty string or non-numeric text (which toInt turns into
  // 0) all end as 0, the normal login.
  if (a.Mode != 1 && a.Mode != 2) a.Mode = 0;
  AgentWeb& web = AfxWeb();
  web.SetLoginMode(a.Mode);
  if (a.Mode != 0) {
    // External logins carry no password; the edit needs a non-empty one to start, never sent.
    a.Password = QStringLiteral("00000");
    if (a.Mode == 1) web.SetExternalUserId(id);
    if (a.Mode == 2) {
      web.SetExternalGroupId(id);
      web.SetExternalUserId(a.UserID);
    }
  }
  a.Flag = true;
  return true;
}

void CMainControl::InitAutoLogin() {
  m_OtherData.AutoLogin = AutoLoginInfo{};
  AfxWeb().ResetLoginMode();
}

// --- settings the windows show and change -----------------------------------------------------

bool CMainControl::SettingSaveAccount() const { return AfxRegistry()->m_bSaveAccount != 0; }
void CMainControl::SetSettingSaveAccount(bool on) { AfxRegistry()->m_bSaveAccount = on ? 1 : 0; }
bool CMainControl::SettingAutoStandby() const { return AfxRegistry()->m_bAutoStandby != 0; }
void CMainControl::SetSettingAutoStandby(bool on) { AfxRegistry()->m_bAutoStandby = on ? 1 : 0; }
bool CMainControl::SettingTrayNotUse() const { return AfxRegistry()->m_bTrayNotUse != 0; }
void CMainControl::SetSettingTrayNotUse(bool on) { AfxRegistry()->m_bTrayNotUse = on ? 1 : 0; }
int CMainControl::DoNotSeeAgainStored() const { return AfxRegistry()->m_nDoNotSeeAgain; }
// Combines the stored bits with this run's bits, so stored 1 and run 2 give 3.
int CMainControl::DoNotSeeAgainAll() const { return AfxRegistry()->m_nDoNotSeeAgain | AfxRegistry()->m_nDoNotSeeAgainRun; }
void CMainControl::AddDoNotSeeAgainThisRun(int bits) { AfxRegistry()->m_nDoNotSeeAgainRun |= bits; }
int CMainControl::AutoCloseMinutes() const { return AfxRegistry()->m_nAutoCloseTime; }

int CMainControl::AutoCloseIntervalMs(int minutes) const {
  bool ok = false;
  const int unit = qEnvironmentVariableIntValue("HV_AUTOCLOSE_UNIT_MS", &ok);
  // Without a valid positive override a minute is 60000 ms, so 30 minutes gives 1800000 ms. With
  // HV_AUTOCLOSE_UNIT_MS=1000 the same 30 gives 30000 ms.
  return minutes * ((ok && unit > 0) ? unit : 60000);
}

QString CMainControl::SavedLoginID() const {
  // Credentials passed with -WEBRUN win; otherwise the saved ones are returned only when account
  // saving is on.
  if (!WebRunID.isEmpty()) return WebRunID;
  return AfxRegistry()->m_bSaveAccount ? AfxWeb().Settings().authServer.User() : QString();
}
QString CMainControl::SavedLoginPassword() const {
  if (!WebRunID.isEmpty()) return WebRunPassword;
  return AfxRegistry()->m_bSaveAccount ? AfxWeb().Settings().authServer.Password() : QString();
}

// Returns false and leaves *normal unchanged when no placement has been stored.
bool CMainControl::SavedPlacement(QRect* normal) const {
  const WindowPlacement& p = AfxRegistry()->m_AgentPlacement;
  if (p.IsEmpty()) return false;
  *normal = p.NormalRect();
  return true;
}

void CMainControl::SaveSettingsWithPlacement(const QRect& geometry) {
  // The callback replaces the stored placement with the given geometry; returning true is passed
  // on to SaveSettings.
  AfxRegistry()->SaveSettings(AfxWeb().Settings(), [geometry](WindowPlacement& p) {
    p = WindowPlacement::FromRect(geometry);
    return true;
  });
}

void CMainControl::SaveAuthServerToIni() { AfxRegistry()->SaveAuthServerToIni(AfxWeb().Settings()); }

void CMainControl::OpenFindIdPage() {
  const ServerRecord& auth = AfxWeb().Settings().authServer;
  const QString url = QStringLiteral("%1://%2:%3/agent/go_url?linktype=page_idpwd")
                          .arg(AfxWeb().Secure() ? QStringLiteral("https") : QStringLiteral("http"), auth.Host())
                          .arg(unsigned(auth.port));
  hv::OpenUrl(url);
}

void CMainControl::OpenLicenseText() {
  // A local file: the file opener takes a path, the address opener would refuse it.
  hv::OpenFile(hv::paths::ProgramDir() + QStringLiteral("/Helvora6.0_License.txt"));
}

void CMainControl::EmptyTempFolder() {
  if (LaunchData->TempFolder.isEmpty()) return;  // no folder of ours (QDir("") is the current one)
  QDir dir(LaunchData->TempFolder);
  if (!dir.exists()) return;
  // Hidden entries are removed as well. A symbolic link is deleted as a link and never followed,
  // so the folder it points to is left as it is.
  for (const QFileInfo& fi : dir.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)) {
    if (fi.isDir() && !fi.isSymLink())
      QDir(fi.absoluteFilePath()).removeRecursively();
    else
      QFile::remove(fi.absoluteFilePath());
  }
}

void CMainControl::CloseOpenDialogs() { emit closeOpenDialogsRequested(); }

QString CMainControl::AgentDisplayName() const {
  const LoginValues& v = AfxWeb().Values();
  // Falls back to the auth server's user name while the login answer has given no user name.
  return v.userName.isEmpty() ? AfxWeb().Settings().authServer.User() : v.userName;
}

QString CMainControl::PresenceDescription() const {
  if (!m_pSessionServer) return QString();
  const QList<SessionServerEntry> set = AfxWeb().SessionServers();
  const int i = m_pSessionServer->ServerIndex();
  // Returns "host:port" of the server the channel is using, or an empty string when the index is
  // outside the current list.
  if (i >= 0 && i < set.size()) return QStringLiteral("%1:%2").arg(set[i].host).arg(set[i].port);
  return QString();
}

// Only PALLIDOR and CONFIG_AGENT are mapped to login values; any other tag returns def.
int CMainControl::LoginAnswerInt(const char* tag, int def) const {
  const LoginValues& v = AfxWeb().Values();
  const QByteArray t(tag);
  if (t == "PALLIDOR") return v.pallidor;
  if (t == "CONFIG_AGENT") return v.configAgent;
  return def;
}
