/*
 * Runs the frameless, fixed-size main window: a title bar, a bottom bar with five side tabs or the
 * version, and the agent panel in between, all placed by fixed geometry. Startup runs as steps: a
 * message handler sets m_stepPending, and the 1 s step timer's tick reads CMainControl's
 * LoginState to pick the update-check end (0), login success (1) or login failure (2); EnterStep
 * switches the panel page and the global Step. Messages from other windows and threads arrive
 * through HandleMessage. Closing takes several rounds: closeEvent refuses until
 * g_pGlobalData->m_bClose is set, posts WM_CLOSE_APPLICATION to ask the question, and the
 * closeEvent that follows the posted WM_CLOSE calls Destroy, which saves state and quits the
 * application.
 */
#include "agent/startup/MainFrame.h"

#include "agent/config/AgentRegistry.h"
#include "agent/config/ProgramSetup.h"
#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/session/AliveCheck.h"
#include "agent/session/SessionList.h"
#include "agent/startup/AgentPanel.h"
#include "agent/startup/LogInWnd.h"
#include "agent/startup/MainFrameCrm.h"
#include "agent/startup/ReadyWnd.h"
#include "agent/startup/Texts.h"
#include "agent/panels/StandbyPanel.h"
#include "skin/BaseDialog.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace {
constexpr unsigned WM_MESSAGEBOX_TEXT = hv::WM_USER + 7006;
constexpr unsigned WM_TRAY_CALLBACK = hv::WM_USER + 7035;
constexpr unsigned WM_NETWORK_SETTING = hv::WM_USER + 7085;
constexpr unsigned WM_END = hv::WM_USER + 7087;
constexpr unsigned WM_CLOSE_APPLICATION = hv::WM_USER + 7201;
constexpr unsigned WM_DRAG_MAIN = hv::WM_USER + 7202;
constexpr unsigned WM_TABS_DISABLE = hv::WM_USER + 2001;
constexpr unsigned WM_MENU_RELEASED = hv::WM_USER + 3000;
constexpr unsigned WM_LICENSE = hv::WM_USER + 1426;
// Bits in the do-not-ask masks: the logout question checks DoNotSeeAgainStored, and the close
// question checks DoNotSeeAgainAll.
constexpr int kDoNotAskLogout = 0x1;
constexpr int kDoNotAskClose = 0x2;
}  // namespace

CMainFrame::CMainFrame() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), hv::MessageTarget(this) {
  setObjectName(QStringLiteral("MainFrame"));
  setAttribute(Qt::WA_StyledBackground);
  setWindowTitle(g_pGlobalData->AppName);
  setAccessibleName(g_pGlobalData->AppName);
  setFixedSize(kWidth, kHeight);  // fixed size: the window cannot be maximised
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  setWindowIcon(skin::Icon(128));
  OnCreate();
}

CMainFrame::~CMainFrame() {
  // The teardown steps are all repeated here, in case Destroy never ran.
  CrmPipeFollowStep(-1);
  DestroySessionList();
  AfxMainControl()->Windows().UnregisterWindow(enWndMainFrame, this);
  if (m_tray) m_tray->hide();
  WaitThread(m_updateThread, 3);
}

QToolButton* CMainFrame::MakeTitleButton(int command, int image, const QString& tooltip, const QString& name) {
  auto* b = new QToolButton(m_titleBar);
  b->setObjectName(name);
  b->setProperty("role", QStringLiteral("title"));
  // The title bar is dark: its glyphs are drawn in white whatever colour the image has.
  auto tinted = [image](int alpha) {
    // SourceIn keeps the glyph's own alpha and replaces its colour with white, at alpha 235 for
    // the normal state and 90 for the disabled one. A null pixmap is returned as it is.
    QPixmap glyph = skin::Icon(image).pixmap(QSize(36, 36));
    if (!glyph.isNull()) {
      QPainter p(&glyph);
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(glyph.rect(), QColor(255, 255, 255, alpha));
    }
    return glyph;
  };
  QIcon icon(tinted(235));
  icon.addPixmap(tinted(90), QIcon::Disabled);
  b->setIcon(icon);
  b->setIconSize(QSize(18, 18));
  b->setFixedSize(30, 30);
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setFocusPolicy(Qt::TabFocus);
  // Each button reports only its command number; RunCommand does the work.
  connect(b, &QToolButton::clicked, this, [this, command] { RunCommand(command); });
  return b;
}

void CMainFrame::OnCreate() {
  CMainControl* ctl = AfxMainControl();
  CreateSessionList();
  // Title bar with the product name and the title buttons.
  m_titleBar = new QWidget(this);
  m_titleBar->setObjectName(QStringLiteral("TitleBar"));
  m_titleBar->setAttribute(Qt::WA_StyledBackground);
  // The bars and the panel are placed by fixed rectangles, not a layout: the title bar takes the
  // top kContentTop pixels, the bottom bar takes the last kContentBottom pixels, and the panel
  // fills the rest, inset by kContentLeft and kContentRight.
  m_titleBar->setGeometry(0, 0, kWidth, kContentTop);
  auto* th = new QHBoxLayout(m_titleBar);
  th->setContentsMargins(14, 0, 8, 0);
  th->setSpacing(2);
  auto* icon = new QLabel(m_titleBar);
  icon->setPixmap(windowIcon().pixmap(20, 20));  // the window's own mark, converted once
  icon->setAccessibleName(g_pGlobalData->AppName);
  th->addWidget(icon);
  th->addSpacing(6);
  auto* title = new QLabel(g_pGlobalData->AppName, m_titleBar);
  title->setObjectName(QStringLiteral("TitleText"));
  th->addWidget(title);
  th->addStretch(1);
  m_menuButton = MakeTitleButton(kMainMenu, 2007, Txt("IDS_PRODUCT_INFO2"), QStringLiteral("MainMenuButton"));
  m_menuButton->setAccessibleName(QStringLiteral("Menu"));
  th->addWidget(m_menuButton);
  auto* network = MakeTitleButton(kNetworkSetting, 2004, Txt("IDS_NETWORK_SETTING"), QStringLiteral("NetworkButton"));
  th->addWidget(network);
  th->addWidget(MakeTitleButton(kMinimize, 1011, Txt("IDS_MINIMIZE"), QStringLiteral("MinimizeButton")));
  th->addWidget(MakeTitleButton(kClose, 1014, Txt("IDS_CLOSE"), QStringLiteral("CloseButton")));

  // Bottom bar: the side tabs in the work step, the version otherwise.
  m_bottomBar = new QWidget(this);
  m_bottomBar->setObjectName(QStringLiteral("BottomBar"));
  m_bottomBar->setAttribute(Qt::WA_StyledBackground);
  m_bottomBar->setGeometry(0, kHeight - kContentBottom, kWidth, kContentBottom);
  auto* bh = new QHBoxLayout(m_bottomBar);
  bh->setContentsMargins(kContentLeft, 6, kContentRight, 6);
  const char* tabKeys[5] = {"IDS_HOME2", "IDS_SUPPORT_SETTING", "IDS_FAVORITE2", "IDS_SUPPORT_HISTORY2", "IDS_WAITING_LIST"};
  for (int i = 0; i < 5; ++i) {
    auto* tab = new QToolButton(m_bottomBar);
    tab->setObjectName(QStringLiteral("SideTab%1").arg(i));
    tab->setProperty("role", QStringLiteral("tab"));
    tab->setCheckable(true);
    tab->setChecked(i == 0);
    // The tabs show only in the work step: their images are decoded when they first show.
    tab->setIconSize(QSize(24, 24));
    tab->setFixedSize(44, 40);
    tab->setToolTip(Txt(tabKeys[i]));
    tab->setAccessibleName(tab->toolTip());
    tab->hide();
    // Tab i issues kTabHome + i, and RunCommand subtracts kTabHome to get the page, so m_tabs
    // indices and page numbers match.
    const int command = kTabHome + i;
    connect(tab, &QToolButton::clicked, this, [this, command] { RunCommand(command); });
    bh->addWidget(tab);
    m_tabs << tab;
  }
  bh->addStretch(1);
  m_bottomText = new QLabel(m_bottomBar);
  m_bottomText->setObjectName(QStringLiteral("BottomText"));
  m_bottomText->setText(QStringLiteral("%1 %2").arg(g_pGlobalData->AppName, ctl->m_OtherData.Version));
  bh->addWidget(m_bottomText);

  m_panel = new CAgentPanel(this);
  m_panel->setGeometry(kContentLeft, kContentTop, kWidth - kContentLeft - kContentRight,
                       kHeight - kContentTop - kContentBottom);

  ctl->RegisterWindow(enWndMainFrame, this);
  ctl->EmptyTempFolder();
  {
    const QString docPath = AfxRegistry()->m_strDocPath;
    // The log goes to the registry's document path, or to the product's default path when that is
    // empty.
    DeveloperLog::Instance().SetFolder(docPath.isEmpty() ? hv::config::DefaultDocPath(AfxRegistry()->ProductKey())
                                                         : docPath);
    DeveloperLog::Instance().LoadLogFileRecord();
    // false: nothing is written to info.ini here; PostCreateInit repeats the call with true once
    // the window is up.
    FollowLogSwitches(false);
  }
  HVLOG(0, "-------------- CMainFrame::OnCreate --------------");
  m_autoClosedText = Txt("IDS_MSG_AUTO_CLOSED");

  m_stepTimer = new QTimer(this);
  // The step timer is started by EnterStep(AgentStepUpdate) and stopped by each step handler. Its
  // ticks do nothing until WM_STEP_PENDING sets m_stepPending.
  m_stepTimer->setTimerType(Qt::PreciseTimer);
  m_stepTimer->setInterval(1000);
  connect(m_stepTimer, &QTimer::timeout, this, &CMainFrame::StepTick);
  m_sessionCheck = new QTimer(this);
  // Every 10 s; HV_SESSION_CHECK_MS shortens it for tests.
  bool checkOk = false;
  const int checkMs = qEnvironmentVariableIntValue("HV_SESSION_CHECK_MS", &checkOk);
  // Example: HV_SESSION_CHECK_MS=500 gives 500 ms, while an unset, zero, negative or non-numeric
  // value gives 10000.
  m_sessionCheck->setInterval(checkOk && checkMs > 0 ? checkMs : 10000);
  connect(m_sessionCheck, &QTimer::timeout, this, [] { AfxMainControl()->CheckSessionsAlive(); });
  m_autoClose = new QTimer(this);
  // Single-shot: SetAutoLogout arms it once per call, and OnAutoCloseTimer does not re-arm it.
  m_autoClose->setSingleShot(true);
  connect(m_autoClose, &QTimer::timeout, this, &CMainFrame::OnAutoCloseTimer);

  // Message boxes are tracked so that a new dialog or a logout can close the open one.
  CMessageBox::SetOpenObserver([](QWidget* box, bool open) {
    AfxMainControl()->m_OtherData.OpenMessageBox = open ? box : nullptr;
  });
  CMessageBox::SetButtonTexts({Txt("IDS_OK2"), Txt("IDS_CANCEL"), Txt("IDS_YES"), Txt("IDS_NO")});
  // A logout, an auto-logout or closing answers the open box and dialog as cancelled.
  connect(ctl, &CMainControl::closeOpenDialogsRequested, this, [] {
    const int n = CBaseDialog::CancelOpenDialogs();
    if (n > 0) HVLOG(0, "CMainFrame : %d open dialog(s) closed", n);
  });
}

void CMainFrame::FollowLogSwitches(bool writeIni) {
  // The log follows info.ini first, then the last switch the service sent.
  DeveloperLog& log = DeveloperLog::Instance();
  log.SetDebugLog(0, true, writeIni);
  log.SetDebugLog(log.FileRecord(), false, writeIni);
}

void CMainFrame::CreateTrayIcon() {
  // Without a system tray (many Linux desktops, Xvfb) the tray is treated as not in use, so
  // closing never hides the window with no way back.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  m_tray = new QSystemTrayIcon(skin::Icon(2059), this);
  m_tray->setToolTip(g_pGlobalData->AppName);
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A single click (Trigger) and a double click both show and raise the window; the context
    // request rebuilds the menu.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) ShowMain(true, true);
    if (reason == QSystemTrayIcon::Context) ShowTrayMenu();
  });
  // After the user clicks the balloon, hiding the window no longer shows it for the rest of this
  // run.
  connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] { m_balloonOnHide = false; });
  m_trayMenu = new QMenu(this);
  m_tray->setContextMenu(m_trayMenu);
  // The menu is rebuilt before each showing, so its entries follow the current step and the tray
  // setting.
  connect(m_trayMenu, &QMenu::aboutToShow, this, &CMainFrame::ShowTrayMenu);
  m_tray->show();
}

// The tray counts as in use only when its icon was created (a system tray exists) and the not-use
// setting is off.
bool CMainFrame::TrayInUse() const { return m_tray && !AfxMainControl()->SettingTrayNotUse(); }

void CMainFrame::ShowTrayMenu() {
  if (!m_trayMenu) return;
  // clear() deletes the previous actions and, with them, their connections.
  m_trayMenu->clear();
  auto add = [this](const char* key, int command) {
    QAction* a = m_trayMenu->addAction(Txt(key));
    connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
    return a;
  };
  if (Step() == AgentStepWork) {
    add("IDS_NEW_SUPPORT", kTrayNewSupport);
    m_trayMenu->addSeparator();
    add("IDS_OPEN_AGENT", kTrayOpen);
    add("IDS_LOGOUT", kTrayLogout);
  } else {
    add("IDS_OPEN_AGENT", kTrayOpen);
    // A login starts only from the login window, never during the version check or a login.
    add("IDS_LOGIN", kTrayLogin)->setEnabled(Step() == AgentStepLogin);
  }
  m_trayMenu->addSeparator();
  QAction* notUse = add("IDS_NOT_USE_TRAY", kTrayNotUse);
  notUse->setCheckable(true);
  notUse->setChecked(AfxMainControl()->SettingTrayNotUse());
  add("IDS_END", kTrayEnd);
}

int CMainFrame::Step() const { return g_pGlobalData->Step; }
bool CMainFrame::IsStepTimerActive() const { return m_stepTimer->isActive(); }
bool CMainFrame::IsAutoCloseTimerActive() const { return m_autoClose->isActive(); }
int CMainFrame::AutoCloseIntervalMs() const { return m_autoClose->interval(); }
bool CMainFrame::IsSessionCheckTimerActive() const { return m_sessionCheck->isActive(); }
// Reads the home tab, which ShowWorkTabs always shows along with the others, because only tabs 2
// and 4 have extra conditions.
bool CMainFrame::WorkTabsVisible() const { return !m_tabs.isEmpty() && !m_tabs.first()->isHidden(); }

void CMainFrame::EnterStep(int step) {
  // Returns early only when both the global step and the panel's page already match.
  if (step == Step() && m_panel->CurrentStep() == step) return;
  HVLOG(0, "CMainFrame::EnterStep(%d)", step);
  ShowMain(true);
  g_pGlobalData->Step = step;
  m_panel->SwitchPage(step);
  if (step == AgentStepUpdate) m_stepTimer->start();
  // Entering the login step puts the tab selection back on home (page 0) for the next work step.
  if (step == AgentStepLogin) {
    m_currentTab = 0;
    for (int i = 0; i < m_tabs.size(); ++i) m_tabs[i]->setChecked(i == 0);
  }
  if (step != AgentStepWork) ShowWorkTabs(false);
  UpdateChatNetwork(step);
  CrmPipeFollowStep(step);
  // The login button follows the step, because CanLogin requires AgentStepLogin.
  m_panel->LogInWnd()->UpdateLoginButton();
  update();
}

void CMainFrame::ShowWorkTabs(bool show) {
  CMainControl* ctl = AfxMainControl();
  // Tab images are loaded once, at the first showing.
  if (show && !m_tabIconsLoaded) {
    m_tabIconsLoaded = true;
    for (int i = 0; i < m_tabs.size(); ++i) m_tabs[i]->setIcon(skin::Icon(kTabImage + i));
  }
  for (int i = 0; i < m_tabs.size(); ++i) {
    bool visible = show;
    // Tab 4 shows only when the login answer "PALLIDOR" is non-zero (default 1), and tab 2 only
    // when "CONFIG_AGENT" is non-zero (default 0).
    if (show && i == 4) visible = ctl->LoginAnswerInt("PALLIDOR", 1) != 0;
    if (show && i == 2) visible = ctl->LoginAnswerInt("CONFIG_AGENT", 0) != 0;
    m_tabs[i]->setVisible(visible);
  }
  // The version text takes the bar's place whenever the tabs are hidden.
  m_bottomText->setVisible(!show);
}

void CMainFrame::StepTick() {
  // The flag is cleared before the switch, so each WM_STEP_PENDING runs one handler on one tick.
  // Example: a failed login sets LoginState 2 and sends WM_STEP_PENDING, and at most 1 s later
  // LoginFail runs. State 4, set by WM_SET_STEP, runs nothing.
  if (!m_stepPending) return;
  m_stepPending = false;
  switch (AfxMainControl()->LoginState.load()) {
    case 0: UpdateCheckEnd(); break;
    case 1: LoginSuccess(); break;
    case 2: LoginFail(); break;
    default: break;
  }
}

void CMainFrame::PostCreateInit() {
  CMainControl* ctl = AfxMainControl();
  // A saved placement is used only when it has exactly our size; anything else is centred.
  QRect saved;
  // Example: a saved 0,0 rectangle of exactly kWidth x kHeight is kept and moved on screen, while
  // one of any other size is ignored and the window is centred on the primary screen.
  if (ctl->SavedPlacement(&saved) && saved.width() == kWidth && saved.height() == kHeight) {
    move(PlacementOnScreen(saved));
  } else {
    resize(kWidth, kHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }
  show();
  // This starts the step timer; LoginState 0 makes the pending tick run UpdateCheckEnd.
  EnterStep(AgentStepUpdate);
  ctl->LoginState = 0;
  // With AppRun set, no check runs and the step is pending at once. Otherwise a worker runs
  // IsUpdate and then marks the step pending; UpdateCheckEnd then reads UpdateNeeded.
  if (ctl->AppRun) {
    ctl->UpdateNeeded = false;
    ctl->SendToWindow(enWndMainFrame, hv::WM_STEP_PENDING);
  } else {
    m_updateThread = QThread::create([] {
      AfxMainControl()->IsUpdate();
      if (!IsClosing()) AfxMainControl()->SendToWindow(enWndMainFrame, hv::WM_STEP_PENDING);
    });
    m_updateThread->start();
  }
  ctl->PrepareServerSets();
  ctl->InitWindow(this);
  // What the first window does not show waits until it is up: the tray icon (asking the desktop
  // for its tray takes a round trip or two) and info.ini's log keys (a write that waits for the
  // disk). Nothing reads either before this.
  CreateTrayIcon();
  FollowLogSwitches(true);
}

QPoint CMainFrame::PlacementOnScreen(const QRect& saved) const {
  // The screen the window was saved on may be gone (a monitor unplugged, a smaller desk): the
  // window then comes onto the screen it overlaps most, else the nearest one, wholly inside it.
  const QList<QScreen*> screens = QGuiApplication::screens();
  // With no screens listed, the saved position is used unchanged.
  if (screens.isEmpty()) return saved.topLeft();
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* s : screens) {
    const QRect common = s->availableGeometry().intersected(saved);
    // The area is computed in 64 bits; a saved rectangle that overlaps no screen gives an empty
    // intersection, area 0, and never wins.
    const qint64 area = qint64(common.width()) * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  if (!best) {
    qint64 nearest = -1;
    for (QScreen* s : screens) {
      const QPoint d = s->availableGeometry().center() - saved.center();
      // Squared distance between the centres is enough to compare screens, so no square root is
      // taken.
      const qint64 dist = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
      if (nearest < 0 || dist < nearest) {
        nearest = dist;
        best = s;
      }
    }
  }
  const QRect area = best->availableGeometry();
  if (area.contains(saved)) return saved.topLeft();
  // Example: on an area of 0,0 to 1919,1039, a 400-wide window saved at x 1800 gets x =
  // clamp(1800, 0, 1520) = 1520. When the window is wider than the area, max() keeps the upper
  // bound at the left edge.
  const int x = std::clamp(saved.x(), area.left(), std::max(area.left(), area.right() + 1 - saved.width()));
  const int y = std::clamp(saved.y(), area.top(), std::max(area.top(), area.bottom() + 1 - saved.height()));
  HVLOG(1, "CMainFrame : saved position %d,%d is off the screens; moved to %d,%d", saved.x(), saved.y(), x, y);
  return QPoint(x, y);
}

void CMainFrame::UpdateCheckEnd() {
  CMainControl* ctl = AfxMainControl();
  // If an update is needed, the module update takes over and the login step is not entered.
  if (ctl->UpdateNeeded) {
    ModuleUpdate(false);
    return;
  }
  ctl->InitData();
  // The version is read again after InitData.
  m_bottomText->setText(QStringLiteral("%1 %2").arg(g_pGlobalData->AppName, ctl->m_OtherData.Version));
  m_stepTimer->stop();
  EnterStep(AgentStepLogin);
  update();
}

void CMainFrame::LoginSuccess() {
  m_stepTimer->stop();
  // The session check is stopped and restarted around the step change, so its 10 s period starts
  // from the work step.
  m_sessionCheck->stop();
  EnterStep(AgentStepWork);
  m_menuButton->setEnabled(true);
  ShowWorkTabs(true);
  AfxMainControl()->PostToWindow(enWndStandby, hv::WM_USER + 7044);
  m_sessionCheck->start();
  m_panel->StandbyPanel()->Refresh();
}

void CMainFrame::LoginFail() {
  ShowMain(true);
  m_stepTimer->stop();
  EnterStep(AgentStepLogin);
  m_menuButton->setEnabled(true);
  update();
}

void CMainFrame::ShowMain(bool show, bool activate) {
  if (show) {
    if (isMinimized()) showNormal();
    QWidget::show();
    m_panel->show();
    if (activate) {
      raise();
      activateWindow();
    }
    return;
  }
  hide();
  // The hint balloon stays up for 10000 ms and shows only while the tray exists and the balloon
  // has not been clicked.
  if (m_tray && m_balloonOnHide)
    m_tray->showMessage(QStringLiteral("Agent"), Txt("IDS_MSG_ACTIVATE_AGENT_DESC"), QSystemTrayIcon::Information, 10000);
}

void CMainFrame::SetAutoLogout(bool start) {
  // Stopping first means each call restarts the countdown or cancels it. A setting of 0 minutes,
  // or any running session, leaves it off.
  m_autoClose->stop();
  if (!start) return;
  CMainControl* ctl = AfxMainControl();
  const int minutes = ctl->AutoCloseMinutes();
  if (minutes == 0 || ctl->RunningSessionCount() > 0) return;
  m_autoClose->setInterval(ctl->AutoCloseIntervalMs(minutes));
  m_autoClose->start();
}

void CMainFrame::OnAutoCloseTimer() {
  m_autoClose->stop();
  CMainControl* ctl = AfxMainControl();
  // After the logout, WM_WORK_VIEW with wParam 0 returns the window to the login step and stops
  // the session check.
  ctl->LogOut(false);
  HandleMessage(hv::WM_WORK_VIEW, 0, 0);
  ctl->PostMessageBox(m_autoClosedText, 64);
  HVLOG(0, "CMainFrame::OnTimer ID_TIMER_AUTOCLOSE : LogoutAuto");
}

int CMainFrame::ShowMessageBox(const QString& text, int style, const QString& checkText, bool* checked) {
  HVLOG(0, "CMainFrame::MessageBox(style %d) : %s", style, qUtf8Printable(text));
  CMessageBox box;
  if (!checkText.isEmpty()) box.SetCheckStyle(checkText);
  const int answer = box.MessageBoxW(g_pGlobalData->AppName, text, style, this);
  // checked receives the state of the box's check text, which shows only when checkText is not
  // empty.
  if (checked) *checked = box.IsChecked();
  return answer;
}

int CMainFrame::LogoutQuestion() {
  CMainControl* ctl = AfxMainControl();
  // A stored bit answers IDYES without asking; ticking the box adds the bit for this run only.
  if (ctl->DoNotSeeAgainStored() & kDoNotAskLogout) return skin::IDYES;
  const bool sessions = ctl->RunningSessionCount() > 0;
  bool checked = false;
  const int answer = ShowMessageBox(Txt(sessions ? "IDS_MSG_LOGOUT_ALL_INQUIRY" : "IDS_MSG_LOGOUT_REQUEST"), 36,
                                    Txt("IDS_MSG_DO_NOT_DISPLAY_AGAIN"), &checked);
  if (checked) ctl->AddDoNotSeeAgainThisRun(kDoNotAskLogout);
  return answer;
}

void CMainFrame::NewVersionQuestion() {
  if (ShowMessageBox(Txt("IDS_MSG_NEW_VERSION_EXIST"), skin::MB_OKCANCEL) == skin::IDOK) {
    g_pGlobalData->ExitRequested = true;
    AfxMainControl()->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
  }
}

void CMainFrame::ModuleUpdate(bool allNew) {
  CMainControl* ctl = AfxMainControl();
  m_stepTimer->stop();
  // A result of 1 means the updater took over and nothing more is done here.
  if (ctl->ModuleUpdate(allNew, /*fromMainWindow=*/true) == 1) return;
  // The console stays: a later close must ask and sign out as usual.
  g_pGlobalData->ExitRequested = false;
  HVLOG(3, "CMainFrame::ModuleUpdate : the updater could not be started; back to the login window");
  // The login window needs the version, the language and the request header from here on.
  ctl->InitData();
  // The login page's busy flag and code are cleared; LoginFail is then called directly instead of
  // waiting for a tick.
  ctl->SendToWindow(enWndLogIn, hv::WM_LOGIN_RESET);
  ctl->LoginState = 2;
  LoginFail();
}

void CMainFrame::RunCommand(int command) {
  CMainControl* ctl = AfxMainControl();
  switch (command) {
    case kMinimize:
      HVLOG(0, "CMainFrame::OnSysCommand SC_MINIMIZE");
      showMinimized();
      break;
    case kClose:
      ctl->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
      break;
    case kMainMenu:
      OpenMainMenu();
      break;
    case kNetworkSetting:
      // Posted: the dialog's modal loop must not run inside the button's click.
      ctl->PostToWindow(enWndMainFrame, WM_NETWORK_SETTING);
      break;
    case kTrayLogin:
      ShowMain(true, true);
      ctl->PostToWindow(enWndLogIn, hv::WM_LOGIN_START);
      break;
    case kTrayOpen:
      ShowMain(true, true);
      break;
    case kTrayNewSupport:
      ctl->PostToWindow(enWndStandby, hv::WM_USER + 7018);
      break;
    case kTrayLogout:
      ctl->CloseOpenDialogs();
      ShowMain(true, true);
      // Only a LogOut result of 6 switches the window back to the login view.
      if (ctl->LogOut(true) == 6) HandleMessage(hv::WM_WORK_VIEW, 0, 0);
      break;
    case kTrayEnd:
      ctl->CloseOpenDialogs();
      // m_exitCommand makes the next close skip hiding to the tray and go to the question instead.
      if (TrayInUse()) m_exitCommand = true;
      ctl->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
      break;
    case kTrayNotUse:
      ctl->SetSettingTrayNotUse(!ctl->SettingTrayNotUse());
      break;
    default:
      if (command >= kTabHome && command <= kTabLast) {
        const int page = command - kTabHome;
        // The click has already toggled the tab, so outside the work step, while the panel is
        // busy, or on the current tab, the checks are put back to the current page.
        if (Step() != AgentStepWork || g_pGlobalData->PanelBusy || page == m_currentTab) {
          m_tabs[page]->setChecked(page == m_currentTab);
          // The current page's tab still brings its page back from under the session list.
          if (page == m_currentTab && Step() == AgentStepWork && !g_pGlobalData->PanelBusy)
            m_panel->StandbyPanel()->ShowPage(page);
          break;
        }
        // Example: kTabHome + 3 selects page 3, checks only tab 3 and shows page 3 in the standby
        // panel.
        m_currentTab = page;
        for (int i = 0; i < m_tabs.size(); ++i) m_tabs[i]->setChecked(i == page);
        m_panel->StandbyPanel()->ShowPage(page);
      }
      break;
  }
}

void CMainFrame::OpenMainMenu() {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("MainMenu"));
  QAction* network = menu.addAction(Txt("IDS_NETWORK_SETTING"));
  QAction* about = menu.addAction(Txt("IDS_PRODUCT_INFO2"));
  menu.addSeparator();
  QAction* end = menu.addAction(Txt("IDS_END"));
  const QPoint at = mapToGlobal(QPoint(m_menuButton->x(), m_menuButton->y() + m_menuButton->height() + 11 - 30 + 30));
  QAction* chosen = menu.exec(at);
  // The menu button may still look pressed after the popup closes, so it is released here.
  m_menuButton->setDown(false);
  if (chosen == network) AfxMainControl()->PostToWindow(enWndMainFrame, WM_NETWORK_SETTING);
  if (chosen == about) HandleMessage(hv::WM_SHOW_ABOUT, 0, 0);
  if (chosen == end) AfxMainControl()->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
}

void CMainFrame::OnCloseApplication() {
  // Its question runs a modal loop: a close that arrives meanwhile (tray End, Alt+F4) must not
  // stack a second question; it runs once more when this one is done.
  if (m_inCloseApplication) {
    m_closeAgain = true;
    return;
  }
  m_inCloseApplication = true;
  RunCloseApplication();
  m_inCloseApplication = false;
  if (m_closeAgain) {
    m_closeAgain = false;
    // The repeat runs only when the first run did not decide to close.
    if (!g_pGlobalData->m_bClose) AfxMainControl()->PostToWindow(enWndMainFrame, WM_CLOSE_APPLICATION);
  }
}

void CMainFrame::RunCloseApplication() {
  CMainControl* ctl = AfxMainControl();
  // m_bClose stays false on every path that neither exits nor is confirmed, so the closeEvent that
  // follows still refuses.
  g_pGlobalData->m_bClose = false;
  ctl->CloseOpenDialogs();
  HVLOG(0, "==>CMainFrame::OnCloseApplication");
  // An exit already requested (by an update or Destroy) closes without a question and without the
  // sign-out call.
  if (g_pGlobalData->ExitRequested) {
    HandleMessage(hv::WM_NOTIFY_REMOVE_ALL, 0, 0);
    HandleMessage(hv::WM_SESSIONLIST_ITEM_REMOVE_ALL, 1000, 0);
    g_pGlobalData->m_bClose = true;
    ctl->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
    HVLOG(0, "==>CMainFrame::OnCloseApplication : No MessageBox. g_pGlobalData->m_bClose = TRUE");
    return;
  }
  // With the tray in use, closing only hides the window, unless the tray's End command set
  // m_exitCommand.
  if (!m_exitCommand && TrayInUse()) {
    ShowMain(false);
    HVLOG(0, "==>CMainFrame::OnCloseApplication : !AfxRegistry()->m_bTrayNotUse");
    return;
  }
  m_exitCommand = false;
  update();
  ShowMain(true);
  if (!(ctl->DoNotSeeAgainAll() & kDoNotAskClose)) {
    const bool sessions = ctl->RunningSessionCount() > 0;
    bool checked = false;
    const int answer = ShowMessageBox(Txt(sessions ? "IDS_MSG_DICONNECT_ALL_INQUIRY" : "IDS_MSG_CLOSE_PROGRAM_INQUIRY"),
                                      skin::MB_OKCANCEL, Txt("IDS_MSG_DO_NOT_DISPLAY_AGAIN"), &checked);
    if (answer != skin::IDOK) {
      g_pGlobalData->m_bClose = false;
      return;
    }
    // The close question's do-not-ask bit is kept for this run only.
    if (checked) ctl->AddDoNotSeeAgainThisRun(kDoNotAskClose);
  }
  g_pGlobalData->m_bClose = true;
  HandleMessage(hv::WM_NOTIFY_REMOVE_ALL, 0, 0);
  HandleMessage(hv::WM_SESSIONLIST_ITEM_REMOVE_ALL, 1000, 0);
  // Signed in on the service also counts when the console is not in the work step (a failed
  // update after the sign-in, a reconnect): the service must not keep the agent signed in.
  if (Step() == AgentStepWork || ctl->SignInState() == 2) {
    HVLOG(0, "CMainFrame::OnCloseApplication, CallAgentLogOutPage()");
    const int result = ctl->CallAgentLogOutPage();
    HVLOG(0, "CMainFrame::OnCloseApplication, CallAgentLogOutPage(), Result = %d", result);
  }
  // The posted WM_CLOSE reaches close(); closeEvent then sees m_bClose set and calls Destroy.
  ctl->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
  HVLOG(0, "<==CMainFrame::OnCloseApplication");
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A close arriving after Destroy, such as one from quitting the application, is simply accepted.
  if (m_destroyed) {
    event->accept();
    return;
  }
  if (g_pGlobalData->m_bClose) {
    event->accept();
    Destroy();
    return;
  }
  // Any other close, whether Alt+F4, the title button or tray End, is refused and turned into the
  // close question, posted so it runs outside this event.
  event->ignore();
  HVLOG(0, "<=CMainFrame::OnClose(Close = FALSE)");
  AfxMainControl()->PostToWindow(enWndMainFrame, WM_CLOSE_APPLICATION);
}

void CMainFrame::Destroy() {
  // The guard lets Destroy run once, whether it is reached from closeEvent or a second time.
  if (m_destroyed) return;
  m_destroyed = true;
  CMainControl* ctl = AfxMainControl();
  g_pGlobalData->ExitRequested = true;
  // Windows().SetClosing(true) comes before the dialogs are cancelled and the session server is
  // closed, so threads that check IsClosing stop sending to windows that are going away.
  ctl->Windows().SetClosing(true);
  g_pGlobalData->m_bClose = true;
  // A box still open (a worker's question) must not keep its modal loop past the end.
  CBaseDialog::CancelOpenDialogs();
  m_stepTimer->stop();
  m_autoClose->stop();
  m_sessionCheck->stop();
  if (m_aliveCheck) m_aliveCheck->Stop();
  ctl->SaveAuthServerToIni();
  ctl->SaveSettingsWithPlacement(geometry());
  ctl->CloseSessionServer();
  UpdateChatNetwork(-1);
  CrmPipeFollowStep(-1);
  if (m_tray) m_tray->hide();
  hide();
  QCoreApplication::quit();
}

void CMainFrame::changeEvent(QEvent* event) {
  // The window has a fixed size: any maximised state is removed again at once.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
    HVLOG(0, "CMainFrame::OnSysCommand SC_MAXIMIZE : SendMessage(WM_SYSCOMMAND, SC_RESTORE)");
    setWindowState(windowState() & ~Qt::WindowMaximized);
  }
  QWidget::changeEvent(event);
}

void CMainFrame::StartDrag(const QPoint& globalPos) {
  // Let the window manager move the window when it can (Wayland needs it); else follow the mouse.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  m_dragging = true;
  // The offset keeps the grabbed point under the cursor, and mouseMoveEvent moves the window by it
  // until the button is released.
  m_dragOffset = globalPos - frameGeometry().topLeft();
}

void CMainFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) StartDrag(event->globalPosition().toPoint());
  QWidget::mousePressEvent(event);
}

void CMainFrame::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - m_dragOffset);
  QWidget::mouseMoveEvent(event);
}

void CMainFrame::mouseReleaseEvent(QMouseEvent* event) {
  m_dragging = false;
  QWidget::mouseReleaseEvent(event);
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
    AfxMainControl()->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
    return;
  }
  QWidget::keyPressEvent(event);
}

intptr_t CMainFrame::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  CMainControl* ctl = AfxMainControl();
  switch (msg) {
    case hv::WM_POSTCREATE_INIT:
      PostCreateInit();
      return 1;
    case hv::WM_WORK_VIEW:
      if (wParam == 1) {
        EnterStep(AgentStepWork);
        ShowWorkTabs(true);
      } else {
        EnterStep(AgentStepLogin);
        m_sessionCheck->stop();
      }
      return 1;
    case hv::WM_SET_STEP:
      // Only steps 1 to 3 are entered, but LoginState becomes 4 in every case, and StepTick
      // ignores that state.
      if (wParam >= 1 && wParam <= 3) EnterStep(int(wParam));
      ctl->LoginState = 4;
      return 1;
    case hv::WM_STEP_PENDING:
      m_stepPending = true;
      return 1;
    case hv::WM_AGENT_MODULE_UPDATE:
      ModuleUpdate(wParam != 0);
      return 1;
    case hv::WM_AUTO_LOGOUT:
      SetAutoLogout(wParam == 1);
      return 1;
    case hv::WM_LOGOUT_QUESTION:
      return LogoutQuestion();
    case hv::WM_SHOW_MESSAGEBOX: {
      // The request is owned here from now on and is deleted when this case returns, even on the
      // null check.
      std::unique_ptr<MessageBoxRequest> req(reinterpret_cast<MessageBoxRequest*>(lParam));
      if (!req) return 0;
      HVLOG(0, "CMainFrame::MessageBox(style %d) : %s", req->Style, qUtf8Printable(req->Message));
      CMessageBox box;
      return box.MessageBoxW(req->Title.isEmpty() ? g_pGlobalData->AppName : req->Title, req->Message, req->Style, this);
    }
    case WM_MESSAGEBOX_TEXT: {
      // wParam carries a pointer to a QString owned by the sender, and lParam carries the box
      // style.
      const auto* text = reinterpret_cast<const QString*>(wParam);
      return text ? ShowMessageBox(*text, int(lParam)) : 0;
    }
    case hv::WM_NEW_VERSION_NOTICE:
      NewVersionQuestion();
      return 1;
    case hv::WM_SHOW_MAIN:
      HVLOG(0, "CMainFrame : WM_SHOW_MAIN %d", int(wParam));
      // Another start of the console or the agent asked for the window: bring it forward.
      ShowMain(wParam == 1, true);
      return 1;
    case hv::WM_CLEAR_PANELS:
      ctl->PostToWindow(enWndAgentPanel, hv::WM_CLEAR_PANELS);
      return 1;
    case hv::WM_AGENT_KILLED:
      ctl->LogOut(false);
      return 1;
    case hv::WM_SHOW_PASSWORD_DIALOG:
      ShowPasswordDialog();
      return 1;
    case hv::WM_SHOW_CONNECTION_CLOSED:
      ShowAccountInUse();
      return 1;
    case WM_NETWORK_SETTING:
      ShowNetworkSettings();
      return 1;
    case WM_END:
      ctl->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
      return 1;
    case WM_LICENSE:
      ctl->OpenLicenseText();
      return 1;
    case WM_CLOSE_APPLICATION:
      OnCloseApplication();
      return 1;
    case WM_DRAG_MAIN:
      StartDrag(QCursor::pos());
      return 1;
    case WM_TABS_DISABLE:
      // wParam 1 disables all tabs, and any other value enables them.
      for (QToolButton* t : m_tabs) t->setEnabled(wParam != 1);
      return 1;
    case WM_MENU_RELEASED:
      m_menuButton->setDown(false);
      return 1;
    case WM_TRAY_CALLBACK:
      return 1;
    case 0x0111:  // a command from outside (tray commands only)
      RunCommand(int(wParam));
      return 1;
    case hv::WM_CLOSE:
      close();
      return 1;
    default:
      // Unlisted messages are tried as notice, then notify, then session messages, and anything
      // else returns 0.
      if (IsNoticeMessage(msg)) return HandleNoticeMessage(msg, wParam, lParam);
      if (IsNotifyMessage(msg)) return HandleNotifyMessage(msg, wParam, lParam);
      return IsSessionMessage(msg) ? HandleSessionMessage(msg, wParam, lParam) : 0;
  }
}
