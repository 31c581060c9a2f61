#pragma once

#include "agent/channel/ChannelListener.h"
#include "agent/crm/CrmEntries.h"
#include "agent/control/GlobalData.h"
#include "agent/control/Records.h"
#include "agent/session/AliveCheck.h"
#include "agent/session/ChatLaunch.h"
#include "agent/session/CopyDataRecords.h"
#include "agent/session/SharedNetwork.h"
#include "agent/session/ViewerLaunch.h"
#include "platform/MessageBus.h"
#include "platform/WindowDirectory.h"
#include "platform/WindowMessages.h"

#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CHVAgentSServer;
class QThread;

// Window numbers of the directory.
enum WindowNumber : int {
  enWndMainFrame = 0,
  enWndAgentPanel = 1,
  enWndAgentInfo = 2,
  enWndStandbyPanel = 3,
  enWndLogIn = 4,
  enWndReady = 5,
  enWndStandby = 6,
  enWndWait = 7,
  enWndWaitTabSupport = 8,
  enWndFavorite = 9,
  enWndEditInfo = 10,
};

// Session data created with the control object: the shared-network endpoint for the chat
// programs, its lock, and the chat request number.
struct SessionData {
  QString SharedNetworkName;
  std::mutex Lock;
  int ChatRequestNumber = 0;
  // A chat asked for a viewer: the viewer started for it, by GUID or room (empty until the
  // start names them). Only that viewer's ready report answers the chat.
  bool ChatWaitsForViewer = false;
  QString ChatWaitGUID;
  QString ChatWaitRoomID;
  // The chat session the last accepted acceptSupport gave (under Lock).
  hv::session::ChatSessionData Chat;
};

// A running viewer asked for a new session to be prepared (copy-data 1330). Only the viewer
// started for that request is handed to the requester when it reports ready.
struct PrepareRequest {
  hv::WindowHandle Requester = 0;  // PrepareRequester: the asking viewer's window, or none
  QString GUID;                    // the viewer started for it, once the start has named it
  QString RoomID;
};

// The five registered messages all programs of the product share.
struct AppMessages {
  quint32 Opened = 0, Closed = 0, Alived = 0, Foreground = 0, Topmost = 0;
};

// How long the console waits for a viewer or chat program to take a message: a hung program
// must never hold the GUI thread for long. The alive probe has its own, shorter, limit.
inline constexpr int kPeerSendTimeoutMs = hv::kBusCloseTimeoutMs;
inline constexpr int kAliveProbeTimeoutMs = hv::kBusAliveTimeoutMs;

// Data the viewer launch needs; filled by the control object at construction.
struct LaunchData {
  QString OsName;
  QString TempFolder;  // "Helvora Agent" in the user's temporary folder
};

// What the control object keeps besides its main fields.
struct OtherData {
  QString Version;
  QString RequestHeaderValue;
  QObject* OpenMessageBox = nullptr;
  AutoLoginInfo AutoLogin;
};

// The console's control object: the agent's run-time state, the window directory through which
// it and the worker threads reach the windows, and the login/logout flow.
class CMainControl : public QObject, public IChannelListener {
  Q_OBJECT
 public:
  CMainControl();
  ~CMainControl() override;

  // --- fields, in the order the rest of the console knows them ---
  QString ModuleFolder;
  QString Language;
  QObject* HelperWindow = nullptr;  // owner of the SessionServer channel's notifications
  QObject* PipeWindow = nullptr;    // the CRM pipe server's hidden window
  CHVAgentSServer* m_pSessionServer = nullptr;
  std::unique_ptr<::LaunchData> LaunchData;
  std::atomic<int> AgentSessionState{0};  // 7 normal, 0 SessionServer login failed, 4 rejected, 5 ended by server
  std::atomic<int> m_signInState{0};      // 2 while signed in (SignInState)
  QMap<int, SessionTransferInfo> TransferPopups;
  QMap<int, SessionTransferInfo> SharePopups;
  QMap<int, CustomerRecord> CustomerPopups;
  int LastNotifySTType = 0;
  std::unique_ptr<SessionData> m_pData;
  OtherData m_OtherData;
  std::atomic<bool> UpdateNeeded{false};
  std::atomic<int> LoginState{4};  // 0 UpdateCheckEnd, 1 LoginSuccess, 2 LoginFail, 4 nothing
  std::atomic<bool> m_bSessionReconnect{false};
  std::atomic<int> LastLoginError{0};

  // --- window directory ---
  hv::WindowDirectory& Windows() { return m_windows; }
  void RegisterWindow(int number, hv::MessageTarget* window) { m_windows.RegisterWindow(number, window); }
  intptr_t SendToWindow(int number, unsigned msg, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return m_windows.SendToWindow(number, msg, wParam, lParam);
  }
  int PostToWindow(int number, unsigned msg, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return m_windows.PostToWindow(number, msg, wParam, lParam);
  }
  // Hands a message box to the main window (it shows it and deletes the request).
  void PostMessageBox(const QString& text, int style);
  intptr_t SendMessageBox(const QString& text, int style);

  bool IsMessageBoxModal() const { return m_OtherData.OpenMessageBox != nullptr; }

  // Popup numbers grow for the life of the process and are never reused.
  int NextPopupNumber() { return ++m_popupCounter; }
  int PopupCounter() const { return m_popupCounter.load(); }

  // --- start-up ---
  bool AppRun = false;
  QString WebRunID, WebRunPassword;  // "-WEBRUN/<id>/<password>": offered by the login window
  QString FontFace() const;
  bool LanguageFileExists() const;
  QString LanguageFilePath() const;  // "-APPRUN": no update at start; a needed update only tells and closes
  void InitWindow(QObject* mainWindow);
  void InitData();
  void PrepareServerSets();
  // Auto-login hand-over: tag text from the command line or "AutoLoginParam".
  bool ParseAutoLogin(const QString& text);
  void InitAutoLogin();

  // --- settings the windows show and change ---
  bool SettingSaveAccount() const;
  void SetSettingSaveAccount(bool on);
  bool SettingAutoStandby() const;
  void SetSettingAutoStandby(bool on);
  bool SettingTrayNotUse() const;
  void SetSettingTrayNotUse(bool on);
  int DoNotSeeAgainStored() const;
  int DoNotSeeAgainAll() const;
  void AddDoNotSeeAgainThisRun(int bits);
  int AutoCloseMinutes() const;
  // Auto-logout period; HV_AUTOCLOSE_UNIT_MS shortens a minute for tests.
  int AutoCloseIntervalMs(int minutes) const;
  QString SavedLoginID() const;
  QString SavedLoginPassword() const;
  bool SavedPlacement(QRect* normal) const;
  void SaveSettingsWithPlacement(const QRect& geometry);
  void SaveAuthServerToIni();
  void OpenFindIdPage();
  void OpenLicenseText();
  void EmptyTempFolder();
  void CloseOpenDialogs();
  // Items in the session list, shown or hidden: a viewer whose session ended but that stays
  // open still counts, so the auto-logout does not start under it.
  int RunningSessionCount() const;
  // The session-check timer: ask the list's alive check for a pass.
  void CheckSessionsAlive();
  QString AgentDisplayName() const;
  QString PresenceDescription() const;
  int LoginAnswerInt(const char* tag, int def) const;
  // The ID the last sign-in used (the saved record may be emptied after an auto-login).
  QString LoginID() const { return m_loginId; }

  // --- login, update check and logout ---
  void SwapLoginCredentials(const QString& id, const QString& password, QString* previousId, QString* previousPassword);
  void RestoreLoginCredentials(const QString& id, const QString& password);
  int LoginResult();
  int LoginWeb();
  bool IsUpdate();
  bool RunUpdate(bool allNew);
  int ModuleUpdate(bool allNew, bool fromMainWindow = false);
  int OpenSessionServer();
  void CloseSessionServer();
  QString CallAuthOkPage();
  int CallAgentLogOutPage();
  int LogOut(bool ask);
  void SaveConfig(const QString& id, const QString& password);
  void WriteSkinFolder();
  void ShowServiceError(int code);
  QString LockedAccountMessage() const;
  QString NoAnswerMessage() const;
  void ShowLoginNotices();

  // --- sessions and the viewer and chat programs (SessionMessaging.cpp) ---
  // The main window owns the list and registers it here for its lifetime.
  void SetSessionList(hv::session::SessionList* list) { m_sessions = list; }
  hv::session::SessionList* Sessions() const { return m_sessions; }
  // The main window's message-bus handle: the sender of every message to the programs.
  void SetMainBusWindow(hv::WindowHandle window) { m_mainBusWindow = window; }
  hv::WindowHandle MainBusWindow() const { return m_mainBusWindow; }
  AppMessages RegisteredMessages;
  void RegisterAppMessages();
  // -1 when the window is none; else the receiver's answer (0 when it could not be delivered).
  int SendMessagetoProcess(hv::WindowHandle window, hv::WindowHandle sender, quint32 id, quint32 value = 0,
                           const QByteArray& data = {}, int timeoutMs = kPeerSendTimeoutMs);
  // To the viewer of a room, found through the main window; the main window is the sender.
  int SendMessagetoViewer(const QString& roomId, quint32 id, quint32 value = 0, const QByteArray& data = {});
  // "RM_APPLICATION_ALIVED" to a viewer, waiting at most kAliveProbeTimeoutMs.
  hv::session::AliveCheck::ProbeResult ProbeAlive(hv::WindowHandle window) const;

  PrepareRequest PrepareRequester;
  void BeginPrepare(hv::WindowHandle requester);
  // The launch names the viewer it started for the request, or reports that the start failed.
  void PrepareStarted(const QString& guid, const QString& roomId);
  void PrepareFailed();
  // The requester when this ready viewer is the one started for it (the request is then done).
  hv::WindowHandle TakePrepareRequesterFor(const QString& guid, const QString& roomId);
  // The standby panel's start (and a 1330 request): on a worker thread of its own, brackets its
  // work with 8041 (0, then 1) to the standby page, reads the mobile-number field with 8039 and
  // its prompt with 8040 (wParam points at a QString the page fills) and, while the agent is at
  // work, starts a viewer with run type 0. Returns at once; the GUI thread never waits for it.
  void StartSupportNew();
  // Runs RunViewer on a worker thread of its own (messages posted, never waited for) and calls
  // done there with the result. Returns at once.
  void RunViewerOnWorker(const hv::session::ViewerLaunchRequest& request,
                         std::function<void(const hv::session::ViewerLaunchResult&)> done);
  // An accepted real-time request (its guid, the room ID of a customer notice): on a worker of its
  // own, fetches the request's detail and starts its session by the support type (2 the chat
  // program with run type 1; 4 and 6 the viewer with run type 4096; others nothing). Returns at
  // once. An accepted notice takes this road only while there is no waiting list to open it in.
  void StartRequestedSupport(const QString& guid);
  // The waiting list's start of a request whose detail it has already read and shown: the same
  // launch by support type on a worker of its own, the shown fields handed to the chat program
  // (no second detail query, so the session is for the request the agent saw). Returns at once.
  void StartWaitingRequest(const QString& guid, const hv::session::SupportRequestInfo& info);
  // The detail page's supportType of a request; -1 when no usable answer came.
  int RequestedSupportType(const QString& guid);
  // The launch itself, on the calling worker: 2 the chat program, 4 and 6 the viewer.
  void LaunchRequestedSupport(const QString& guid, int type, const hv::session::SupportRequestInfo* info);
  // Waits up to the given milliseconds for the launch workers to end (exit and tests).
  bool WaitLaunchWorkers(int timeoutMs);

  // --- starting a viewer session (SessionLaunch.cpp) ---
  // The one routine every road calls to start a viewer: asks the service for the session, writes
  // the parameter file and starts HVViewer from the program folder. 1 when a viewer was started.
  // A failure is logged and shown in the agent's language (never on the CRM road: crmTicket set),
  // a 9999 answer ends the agent's session state (4) and starts nothing. Any thread; a worker
  // passes onWorker so that messages are posted, never waited for.
  int RunViewer(const QString& mobileKey, int remoteUsb, const QString& roomId, int runType, const QString& viewerGuid,
                const QString& supportRequestId, const QString& month, const QString& day, const QString& hour,
                const QString& minute, int scFlag, const QString& reservationId, const QString& crmTicket);
  // The same with every value of the launch in one request (the CRM road adds its help-desk
  // data here); the room the service gave comes back in *roomId. forPrepare: this launch serves
  // the pending 1330 request, so its viewer is named to it before it starts.
  hv::session::ViewerLaunchResult RunViewer(const hv::session::ViewerLaunchRequest& request, bool onWorker = false,
                                            QString* roomId = nullptr, bool forPrepare = false);
  // The session request of one launch: RequestNewSession, repeated over the alternate
  // authentication servers only when no server answered at all (never after a refusal).
  hv::session::SessionRequestOutcome RequestSessionApp(const SessionRequest& input, QString* roomId = nullptr);
  // Tests point the launch at a program folder of their own; empty: the console's own.
  void SetViewerLaunchPlaces(const hv::session::ViewerLaunchPlaces& places);

  void ChatWaitsForViewer(const QString& guid, const QString& roomId);
  // The chat's viewer did not start: the wait ends (only the wait for this GUID when given).
  void ChatWaitFailed(const QString& guid = {});
  // True (and the wait done) when this ready viewer is the one a chat waits for.
  bool TakeChatWaitFor(const QString& guid, const QString& roomId, int* requestNumber);
  // Hands the chat program the ready viewer (shared-network message 100 to the endpoint).
  std::function<void(const QString& endpoint, const hv::copydata::ChatViewerReadyRecord&)> ChatViewerReadySink;

  // --- starting a chat (ChatStart.cpp) ---
  // Accepts a chat session at the service: the chat-share confirmation page for run type 128,
  // the page of KSTX_REQUEST_ACCEPT otherwise. On 100 the chat session data and the page table
  // are filled. Returns the answer's RETCODE, or -3 when no usable answer came from any server.
  int acceptSupport(const QString& guid, int runType);
  // Starts the chat program for a chat session: the accept, the chat data and the program with
  // its argument text. True only when the accept answered 100 and the program started. Every
  // value of the launch travels in request (an empty localNetData is the console's own
  // shared-network end). A refusal shows the service error; a missing or failing chat program
  // the start failure, both in the agent's language; onWorker posts them instead of waiting.
  // result, when given, receives the launch's details (arguments, chat data file, process).
  bool RunChatForApp(const hv::session::ChatLaunchRequest& request, bool onWorker = false,
                     hv::session::ChatLaunchResult* result = nullptr);
  // The same with the callers' values: the chat or room GUID (empty: the current room), the run
  // type (1 list, 2 transfer, 128 share), the request details when the caller has them, else
  // the page and request GUID they are fetched with.
  bool RunChatForApp(const QString& chatGuid, int runType,
                     const std::optional<hv::session::SupportRequestInfo>& requestInfo = std::nullopt,
                     const QString& requestDetailsPage = {}, const QString& requestGuid = {});
  // Tests point the chat launch at a program folder of their own; empty: the console's own.
  void SetChatLaunchPlaces(const hv::session::ChatLaunchPlaces& places);

  // The CRM entries of viewers (the CRM pipe server fills these in).
  void MarkCrmEntryConnected(const QString& guid);
  void MarkCrmEntryIdle(const QString& guid);
  void CrmConnCodeArrived(const QString& connCode, const QString& gateUrl);
  hv::crm::CrmEntries& CrmEntries() { return m_crmEntries; }

  // --- what the SessionServer channel reports ---
  int SignInState() const override { return m_signInState.load(); }
  int AgentReconnect() const override { return m_agentReconnect; }
  QString ResourceText(const QString& key) const override;
  void AgentReconnecting() override;
  void AgentConnected() override;
  void LogOut() override;
  void AgentKilled() override;

  void SetSignInState(int v) { m_signInState = v; }

  // --- SessionServer events and the notices they show (NoticeEvents.cpp) ---
  void CustomerNotify(const CustomerRecord& record, int withdrawn) override;
  void SupportStartedNotify(const CustomerRecord& record) override;
  void AgentState(int status, int webCall) override;
  void SessionTransferNotify(const SessionTransferInfo& info) override;
  void SessionShareNotify(const SessionTransferInfo& info) override;
  void SessionReconnectNotify(const HostReconnectInfo& info) override;
  void ViewerState(int code, const QString& guid, const QString& roomId, const QString& customerName,
                   int supportType) override;
  void ChatState(int code, const QString& roomId, const QString& customerName, const QString& guid,
                 bool withGuid) override;
  void SSvrMsgRequestReject(const QString& name, const QString& guid, int type) override;
  void SSvrMsgRequestCancel(const QString& name, const QString& guid, const QString& roomId) override;
  void CustomerConnectInfo(const QString& roomId, const QString& browser, const QString& thirdText,
                           const QString& os) override;
  void ViewerDownloadFile(const QString& roomId, const QString& fileName) override;
  void CustomerPreparing(const QString& key, int status, const QString& text) override;
  void SetServiceUrl(const QString& url) override;
  void NotifyDialog(const QString& path, bool urgent) override;
  // 1 when the notice was queued and shown, 0 when it was refused (no room, too many pending).
  int CreatePopupNotify(const CustomerRecord& record);
  void RemovePopupControl(const QString& roomId);
  // Queues a transfer or share request in `popups` and shows it with `msg`; a request without a
  // room, for a room already pending, or beyond kMaxPendingNotices is not shown. `op` names the
  // caller in the log lines.
  void ShowRoomRequest(const char* op, QMap<int, SessionTransferInfo>& popups, unsigned msg,
                       const SessionTransferInfo& info);
  // Asks the room's old viewer to close (1306); force-ends it only when it is a viewer this
  // console started under that GUID and still runs that program. STType 4 and 6 also post the
  // mobile-viewer close page.
  void SessionReconnectProcess(int stType, hv::WindowHandle window, const QString& guid, const QString& roomId);
  // Forgets the customer notices and rejects every pending transfer and share notice, all
  // rejections together within NoticeAnswerBudgetMs.
  void RemoveAllNotify();
  // A map holds at most this many notices; a request beyond it is logged and not shown (the
  // real-time request list still shows it). The oldest notices are kept.
  static constexpr int kMaxPendingNotices = 1000;

  // --- answers to the notices (NoticeActions.cpp) ---
  // 1 accept / 3 reject a customer notice, 5/6 a share, 7/8 a transfer, 9 no such notice.
  int NoticeAnswerCode(int number, int button) const;
  void NotifyPopUpClick(int number, int button);
  void NotifyAction(int number, int code);
  bool CallActionPage(const QString& command, const CustomerRecord& record);
  // The chat start of a confirmed transfer or share (room ID, run type, page, share GUID); true
  // when the chat program started. Unset: RunChatForApp.
  std::function<bool(const QString& roomId, int runType, const QString& page, const QString& guid)> m_startChat;
  // Whether the main window is minimized (its owner sets it); an accepted request restores it.
  std::function<bool()> MainWindowMinimized;
  // Total time all rejections of RemoveAllNotify may take, and how long a reconnect waits for
  // the old viewer to close after 1306 before force-ending it.
  int NoticeAnswerBudgetMs = 5000;
  int ViewerCloseGraceMs = 2000;

  // --- viewers this console started (ViewerProcesses.cpp) ---
  // Kept at launch: the viewer's process under its GUID, with the program it runs.
  void RememberViewerProcess(const QString& guid, qint64 pid, const QString& program = QString());
  // The process started under guid while it still runs the program it was started with; 0 otherwise.
  qint64 OwnViewerProcess(const QString& guid) const;
  void ForgetViewerProcess(const QString& guid);

 signals:
  // Windows close their open message box and dialog when this fires.
  void closeOpenDialogsRequested();

 private:
  QString CurrentLanguageCode() const;
  hv::WindowDirectory m_windows;
  hv::session::SessionList* m_sessions = nullptr;
  hv::crm::CrmEntries m_crmEntries;
  mutable std::mutex m_prepareLock;  // PrepareRequester: the GUI thread and the launch worker
  // The session requests of overlapping launches go one at a time: a repeat over the alternate
  // servers switches the web client's addresses.
  std::mutex m_sessionRequestLock;
  mutable std::mutex m_launchPlacesLock;
  hv::session::ViewerLaunchPlaces m_launchPlaces;
  hv::session::ChatLaunchPlaces m_chatPlaces;
  bool m_chatPlacesSet = false;
  // The page table is read and filled by chat launches on any thread.
  mutable std::mutex m_pageTableLock;
  std::atomic<int> m_launchWorkers{0};
  std::atomic<hv::WindowHandle> m_mainBusWindow{0};
  std::atomic<int> m_popupCounter{0};
  bool m_dataDone = false;
  QMap<QString, QString> m_pageTable;
  QString m_loginId;  // the ID the last sign-in used  // page keys handed over at login
  int m_agentReconnect = 1;  // info.ini "AgentReconnect"
  // Notice answering: the deadline of a RemoveAllNotify in progress (posts after it are not sent).
  int PostNoticeAnswer(const QString& url, const QString& body);
  bool StartChatForNotice(const QString& roomId, int runType, const QString& page, const QString& guid);
  void TransferConfirm(const SessionTransferInfo& info);
  void TransferReject(const SessionTransferInfo& info);
  void ShareConfirm(const SessionTransferInfo& info);
  void ShareReject(const SessionTransferInfo& info);
  bool m_removingAll = false;
  qint64 m_answerDeadlineMs = 0;  // msecs since epoch; 0 none
  struct ViewerProcess {
    qint64 pid = 0;
    QString program;      // the program file the process ran at launch
    quint64 startTicks = 0;  // its start time, against a reused process ID
  };
  mutable std::mutex m_viewerProcessLock;  // launches run on workers too
  QMap<QString, ViewerProcess> m_viewerProcesses;

  // --- the shared network with the chat programs (ChatSharedNetwork.cpp) ---
 public:
  // Opens the console's end under m_pData->SharedNetworkName; its requests reach guiContext's
  // thread (the GUI thread). Message 100 to a chat's room carries the ready viewer.
  bool OpenSharedNetwork(QObject* guiContext);
  void CloseSharedNetwork();
  hv::session::SharedNetwork* SharedNetworkEnd() const { return m_sharedNetwork.get(); }
  // A chat's message 100, on the GUI thread: remembers the request and starts a viewer with run
  // type 64 for the room through RunViewerForChat.
  void ChatAsksForViewer(const hv::session::ChatViewerRequest& request);
  // The viewer launch for a chat's request; true when the launch is under way (a launch that
  // fails later ends the chat's wait itself). The main window sets it to a launch on a worker
  // thread; until then a chat's request is refused with a log line.
  std::function<bool(const hv::session::ViewerLaunchRequest&)> RunViewerForChat;

 private:
  std::unique_ptr<hv::session::SharedNetwork> m_sharedNetwork;
};

// The single control object, created on first use; DestroyMainControl deletes it at exit.
CMainControl* AfxMainControl();
void DestroyMainControl();

// Waits up to the given seconds for a worker that was asked to stop, then releases it. Threads
// are never killed: one that does not end in time is left to finish on its own (it checks
// m_bClose) and deletes itself when it does. Returns true when the thread had ended.
bool WaitThread(QThread* thread, int seconds);
