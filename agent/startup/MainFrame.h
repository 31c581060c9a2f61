#pragma once

#include "agent/control/Records.h"
#include "platform/MessageBus.h"
#include "platform/WindowDirectory.h"

#include <QPointer>
#include <QRecursiveMutex>
#include <QWidget>

#include <memory>

namespace hv::session {
class AliveCheck;
class SessionList;
}  // namespace hv::session

class CAboutWnd;
class CNotifyPopup;
struct CNotifyData;
class CAgentPanel;
class CDlgNotify;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QThread;
class QTimer;
class QToolButton;

// The console's one top-level window: 484 x 621, frameless, dragged by its frame. It owns the
// steps (update check, login, work), the message boxes and questions, the tray icon, the
// auto-logout timer and the orderly end of the program.
class CMainFrame : public QWidget, public hv::MessageTarget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 484;
  static constexpr int kHeight = 621;
  static constexpr int kContentLeft = 13, kContentRight = 13, kContentTop = 44, kContentBottom = 54;

  // Commands of the title buttons, side tabs and tray menu.
  enum Command : int {
    kNetworkSetting = 2000, kMinimize = 2001, kClose = 2002, kMainMenu = 2003,
    kTabHome = 2005, kTabLast = 2009,
    kTrayLogin = 2010, kTrayOpen = 2011, kTrayNewSupport = 2012, kTrayLogout = 2013, kTrayEnd = 2014,
    kTrayNotUse = 2015,
  };
  static constexpr int kSessionCheckTimer = 101;
  static constexpr int kAutoCloseTimer = 102;
  static constexpr int kTabImage = 2040;
  // The images the first window shows: the product mark and the four title buttons' strips.
  static constexpr int kFirstWindowImages[] = {128, 2007, 2004, 1011, 1014};  // the side tabs' images, in tab order

  CMainFrame();
  ~CMainFrame() override;

  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  void EnterStep(int step);
  int Step() const;
  CAgentPanel* Panel() const { return m_panel; }
  bool StepPending() const { return m_stepPending; }
  bool IsStepTimerActive() const;
  bool IsAutoCloseTimerActive() const;
  int AutoCloseIntervalMs() const;
  bool IsSessionCheckTimerActive() const;
  bool TrayInUse() const;
  bool WorkTabsVisible() const;
  // One StepTimer tick (tests drive it directly).
  void StepTick();
  void RunCommand(int command);
  // The whole close road of the close button and Alt+F4.
  void OnCloseApplication();
  // For tests: the auto-logout expiry.
  void OnAutoCloseTimer();

  // --- sessions (MainFrameCopyData.cpp, MainFrameSessions.cpp) ---
  // A copy-data message from a viewer, a chat program or a second start; returns the answer.
  qint32 OnCopyData(hv::WindowHandle sender, quint32 id, const QByteArray& block);
  hv::session::SessionList* Sessions() const { return m_sessions.get(); }
  hv::session::AliveCheck* AliveChecker() const { return m_aliveCheck.get(); }

  // --- notice pages, running sessions, about window (MainFrameNotices.cpp) ---
  // The notice rules, then the page in its window; false when it is not shown.
  bool ShowNoticePage(const QString& address, bool urgent);
  void ShowRunningSessions();
  void ShowAbout();
  CDlgNotify* NoticeWindow(bool urgent);
  CAboutWnd* AboutWindow() const;

  // --- password change, account in use, network settings (MainFrameAccount.cpp) ---
  void ShowPasswordDialog();
  void ShowAccountInUse();
  void ShowNetworkSettings();

  // --- the notification pop-up and its messages (MainFrameNotify.cpp) ---
  CNotifyPopup* Popup() const;
  // The tray click, its menu entry and the shortcut: waiting notices back, keyboard to the pop-up.
  void ShowWaitingNotices();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCreate();
  // Opens the shared network with the chat programs at the work step, closes it elsewhere
  // (MainFrameChat.cpp).
  void UpdateChatNetwork(int step);
  void CreateSessionList();
  void DestroySessionList();
  static bool IsSessionMessage(unsigned msg);
  intptr_t HandleSessionMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);
  static bool IsNoticeMessage(unsigned msg);
  intptr_t HandleNoticeMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);
  void NoticeClosed(bool urgent);  // 7068
  static bool IsNotifyMessage(unsigned msg);
  intptr_t HandleNotifyMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);
  void WireNotify();
  CNotifyPopup* EnsurePopup();
  void DestroyPopup();
  void ShowNotice(CNotifyData* data);
  void OnWaitingCount(int count);
  // The main window's RemoveItem and RemoveItemSession (messages 7042 and 7301).
  void RemoveItem(const SessionItemInfo& info);
  void RemoveItemSession(const SessionItemInfo& info);
  void OnAliveRemoveItem(quint64 id);
  void StopAutoLogout();
  // WM_AUTO_LOGOUT with 1 when an auto-logout time is set, else with 0.
  void RearmAutoLogout();
  void PostCreateInit();
  void UpdateCheckEnd();
  void LoginSuccess();
  void LoginFail();
  void ShowWorkTabs(bool show);
  // Shows or hides the window. Only what the user asked for (the tray, a second start, a notice
  // click) also brings it to the front and takes the focus.
  void ShowMain(bool show, bool activate = false);
  void RunCloseApplication();
  QPoint PlacementOnScreen(const QRect& saved) const;
  void SetAutoLogout(bool start);
  int LogoutQuestion();
  void NewVersionQuestion();
  int ShowMessageBox(const QString& text, int style, const QString& checkText = QString(), bool* checked = nullptr);
  void ModuleUpdate(bool allNew);
  void Destroy();
  void OpenMainMenu();
  void CreateTrayIcon();
  // Switches the developer log as info.ini and the service's last switch say; writeIni false
  // leaves info.ini's keys for a later call.
  void FollowLogSwitches(bool writeIni);
  void ShowTrayMenu();
  void StartDrag(const QPoint& globalPos);
  QToolButton* MakeTitleButton(int command, int image, const QString& tooltip, const QString& name);

  CAgentPanel* m_panel = nullptr;
  QWidget* m_titleBar = nullptr;
  QWidget* m_bottomBar = nullptr;
  QLabel* m_bottomText = nullptr;
  QToolButton* m_menuButton = nullptr;
  QList<QToolButton*> m_tabs;
  bool m_tabIconsLoaded = false;
  QTimer* m_stepTimer = nullptr;
  QTimer* m_sessionCheck = nullptr;
  QTimer* m_autoClose = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
  QMenu* m_trayMenu = nullptr;
  QThread* m_updateThread = nullptr;
  QString m_autoClosedText;
  bool m_stepPending = false;
  bool m_exitCommand = false;
  bool m_balloonOnHide = true;
  bool m_destroyed = false;
  bool m_inCloseApplication = false;  // the close road runs (its question may be open)
  bool m_closeAgain = false;          // a close came in meanwhile: run the road once more after
  bool m_dragging = false;
  QPoint m_dragOffset;
  int m_currentTab = 0;
  std::unique_ptr<hv::session::SessionList> m_sessions;
  std::unique_ptr<hv::session::AliveCheck> m_aliveCheck;
  QPointer<CDlgNotify> m_noticeWnd[2];  // normal, urgent; children, made at their first page
  QPointer<CAboutWnd> m_aboutWnd;
  QPointer<CNotifyPopup> m_popup;  // made on the first notice after it last closed
  bool m_notifyWired = false;
  QRecursiveMutex m_sessionLock;  // around the session data of the copy-data handlers
};
