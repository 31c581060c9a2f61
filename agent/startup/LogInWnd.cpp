/*
 * Builds and runs the login page: an ID edit, a password edit, two remembered choices, the login
 * button and the find-ID link, all created on first use rather than in the constructor. StartLogin
 * checks that the console is at the login step, moves the main frame to the update step and swaps
 * in the typed credentials. It then either fails at once or starts a worker thread that runs
 * LoginWeb. The worker stores its outcome in the shared ThreadState and sends WM_LOGIN_COMPLATE,
 * and OnLoginComplete turns that code into message boxes, windows and the next step. Both worker
 * threads capture only the shared state, never this window.
 */
#include "agent/startup/LogInWnd.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/startup/Texts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The product mark, drawn for the screen's pixel ratio: sharp at every scaling, and no picture
// plug-in is loaded for it (an SVG would map the SVG module at the login window).
QPixmap ProductMark(int size, qreal ratio) {
  // The pixmap is allocated in device pixels and tagged with the ratio, so it lays out at size
  // logical pixels: size 56 at ratio 2 gives a 112x112 image shown as 56x56.
  QPixmap pm(QSize(size, size) * ratio);
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // For size 56 the factor is 0.875, so the 60-unit rounded square comes out at 52.5 logical
  // pixels; the painter adds the device ratio on top of this.
  p.scale(size / 64.0, size / 64.0);  // drawn on a 64-unit grid
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1e, 0x3a, 0x5f));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 16, 16);
  p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(20, 16), QPointF(20, 48));
  p.drawLine(QPointF(44, 16), QPointF(44, 48));
  p.drawLine(QPointF(20, 32), QPointF(44, 32));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x5f, 0xd0, 0xa8));
  p.drawEllipse(QPointF(44, 16), 5, 5);
  return pm;
}

}  // namespace

CLogInWnd::CLogInWnd(QWidget* parent) : CBaseWnd(parent), hv::MessageTarget(this) {
  setObjectName(QStringLiteral("LogInWnd"));
  setAttribute(Qt::WA_StyledBackground);
  AfxMainControl()->RegisterWindow(enWndLogIn, this);
  Create();
}

CLogInWnd::~CLogInWnd() {
  // The worker threads capture m_state, not this, so a thread that is still running when the
  // window goes only writes into the shared state.
  AfxMainControl()->Windows().UnregisterWindow(enWndLogIn, this);
  // The login thread gets 3 s to notice the close; it is never killed.
  WaitThread(m_loginThread, 3);
  // The update-check thread gets the same bounded wait as the login thread.
  WaitThread(m_updateThread, 3);
}

void CLogInWnd::Initialize() {
  // The page is built once the first window (the version check) has painted, or at its first
  // use, whichever comes first: the first window shows sooner, and the page is ready long before
  // the login step (the next tick of the 1 s step timer).
  m_firstPaintWatch = window();
  m_firstPaintWatch->installEventFilter(this);
}

void CLogInWnd::EnsureBuilt() const {
  // The const_cast lets const accessors such as CanLogin and IdEdit build the page on first use.
  // Re-entry is harmless because Build sets m_built before doing anything else.
  if (!m_built) const_cast<CLogInWnd*>(this)->Build();
}

void CLogInWnd::setVisible(bool visible) {
  // Building before the base shows the widget means showEvent, which runs after this, always finds
  // the edits created.
  if (visible) EnsureBuilt();
  CBaseWnd::setVisible(visible);
}

void CLogInWnd::Build() {
  // This must be set first: the setText calls at the end fire textChanged, which reaches
  // UpdateLoginButton, then CanLogin, then EnsureBuilt, and that chain must see the page as
  // already built.
  m_built = true;
  // Build may run at first use before the watched window has painted; removing the filter then
  // stops that later paint from scheduling another EnsureBuilt.
  if (m_firstPaintWatch) m_firstPaintWatch->removeEventFilter(this);
  m_firstPaintWatch = nullptr;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(40, 36, 40, 28);
  v->setSpacing(0);

  auto* logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("LoginLogo"));
  logo->setPixmap(ProductMark(56, logo->devicePixelRatioF()));
  logo->setAlignment(Qt::AlignHCenter);
  logo->setAccessibleName(QStringLiteral("Helvora"));
  v->addWidget(logo);
  v->addSpacing(12);
  m_heading = new QLabel(Txt("IDS_LOGIN"), this);
  m_heading->setProperty("role", QStringLiteral("heading"));
  m_heading->setAlignment(Qt::AlignHCenter);
  v->addWidget(m_heading);
  v->addSpacing(28);

  m_id = new QLineEdit(this);
  m_id->setObjectName(QStringLiteral("IdEdit"));
  m_id->setPlaceholderText(Txt("IDS_MSG_INPUT_ID"));
  m_id->setAccessibleName(Txt("IDS_MSG_INPUT_ID"));
  m_id->setMaxLength(127);
  m_id->setMinimumHeight(40);
  v->addWidget(m_id);
  v->addSpacing(10);

  m_password = new QLineEdit(this);
  m_password->setObjectName(QStringLiteral("PasswordEdit"));
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setPlaceholderText(Txt("IDS_MSG_INPUT_PASSWORD"));
  m_password->setAccessibleName(Txt("IDS_MSG_INPUT_PASSWORD"));
  m_password->setMaxLength(127);
  m_password->setMinimumHeight(40);
  v->addWidget(m_password);
  v->addSpacing(14);

  m_saveAccount = new QCheckBox(Txt("IDS_SAVE_ID_PWD"), this);
  m_saveAccount->setObjectName(QStringLiteral("SaveIdPwd"));
  m_saveAccount->setAccessibleName(m_saveAccount->text());
  v->addWidget(m_saveAccount);
  v->addSpacing(6);
  m_autoReady = new QCheckBox(Txt("IDS_AUTO_READY"), this);
  m_autoReady->setObjectName(QStringLiteral("AutoReady"));
  m_autoReady->setAccessibleName(m_autoReady->text());
  v->addWidget(m_autoReady);
  v->addSpacing(22);

  m_login = new QPushButton(Txt("IDS_LOGIN"), this);
  m_login->setObjectName(QStringLiteral("LoginButton"));
  m_login->setProperty("role", QStringLiteral("primary"));
  m_login->setAccessibleName(m_login->text());
  m_login->setMinimumHeight(42);
  m_login->setDefault(true);
  v->addWidget(m_login);
  v->addSpacing(14);

  m_findId = new QPushButton(Txt("IDS_FIND_ID_PWD"), this);
  m_findId->setObjectName(QStringLiteral("FindIdPwd"));
  m_findId->setProperty("role", QStringLiteral("link"));
  m_findId->setAccessibleName(m_findId->text());
  m_findId->setCursor(Qt::PointingHandCursor);
  v->addWidget(m_findId, 0, Qt::AlignHCenter);
  v->addStretch(1);

  // The two remembered choices mirror the settings flags.
  CMainControl* ctl = AfxMainControl();
  // The initial check states are set before the toggled connections exist, so loading them never
  // writes the settings back.
  m_saveAccount->setChecked(ctl->SettingSaveAccount());
  m_autoReady->setChecked(ctl->SettingAutoStandby());
  connect(m_saveAccount, &QCheckBox::toggled, this, [](bool on) { AfxMainControl()->SetSettingSaveAccount(on); });
  connect(m_autoReady, &QCheckBox::toggled, this, [](bool on) { AfxMainControl()->SetSettingAutoStandby(on); });
  connect(m_id, &QLineEdit::textChanged, this, &CLogInWnd::UpdateLoginButton);
  connect(m_password, &QLineEdit::textChanged, this, &CLogInWnd::UpdateLoginButton);
  connect(m_login, &QPushButton::clicked, this, &CLogInWnd::StartLogin);
  connect(m_findId, &QPushButton::clicked, this, &CLogInWnd::OnFindIdPwd);
  // The filter sees Enter and Escape in both edits before QLineEdit handles them (see
  // eventFilter).
  m_id->installEventFilter(this);
  m_password->installEventFilter(this);
  setTabOrder(m_id, m_password);
  setTabOrder(m_password, m_saveAccount);
  setTabOrder(m_saveAccount, m_autoReady);
  setTabOrder(m_autoReady, m_login);
  setTabOrder(m_login, m_findId);

  // The saved values are filled in after the connections, so their textChanged signals update the
  // button. The explicit call below covers the case where both are empty and no signal fires.
  const QString savedId = ctl->SavedLoginID();
  if (!savedId.isEmpty()) m_id->setText(savedId);
  const QString savedPw = ctl->SavedLoginPassword();
  if (!savedPw.isEmpty()) m_password->setText(savedPw);
  UpdateLoginButton();
}

// Example: at AgentStepLogin, ID "a" with password "abc" (3 characters) gives true, while password
// "ab" gives false. A null g_pGlobalData gives false.
bool CLogInWnd::CanLogin() const {
  EnsureBuilt();
  return g_pGlobalData && g_pGlobalData->Step == AgentStepLogin && !m_id->text().isEmpty() &&
         m_password->text().size() > 2;
}

void CLogInWnd::TypeCredentials(const QString& id, const QString& password) {
  EnsureBuilt();
  m_id->setText(id);
  m_password->setText(password);
  UpdateLoginButton();
}

void CLogInWnd::UpdateLoginButton() {
  // Before the page is built there is no button; building it sets the state.
  if (m_built) m_login->setEnabled(CanLogin());
}

void CLogInWnd::showEvent(QShowEvent* event) {
  CBaseWnd::showEvent(event);
  UpdateLoginButton();
  // Focus goes to the password edit when an ID was restored, or to the ID edit when it is empty.
  if (m_id->text().isEmpty())
    m_id->setFocus();
  else
    m_password->setFocus();
  // With an auto-login hand-over the first showing starts the login by itself.
  if (m_autoStartPending) {
    // The flag is cleared before the check, so only the first showing ever looks at the auto-login
    // flag. The start is posted, so the login runs after the show has finished.
    m_autoStartPending = false;
    if (AfxMainControl()->m_OtherData.AutoLogin.Flag)
      AfxMainControl()->PostToWindow(enWndLogIn, hv::WM_LOGIN_START);
  }
}

bool CLogInWnd::eventFilter(QObject* watched, QEvent* event) {
  // Building is deferred by a zero-delay timer so it runs after this paint has been delivered, not
  // inside it; the paint itself still goes through the base filter.
  if (watched == m_firstPaintWatch && event->type() == QEvent::Paint) {
    m_firstPaintWatch->removeEventFilter(this);
    m_firstPaintWatch = nullptr;
    QTimer::singleShot(0, this, [this] { EnsureBuilt(); });
    return CBaseWnd::eventFilter(watched, event);
  }
  if ((watched == m_id || watched == m_password) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter is always consumed in the edits. It starts a login only when the button rule holds,
    // which also requires an ID and a password of at least 3 characters.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (!m_id->text().isEmpty() && m_password->text().size() > 2 && CanLogin()) StartLogin();
      return true;
    }
    // Escape moves focus from the edit to the window itself.
    if (key->key() == Qt::Key_Escape) {
      setFocus();
      return true;
    }
  }
  return CBaseWnd::eventFilter(watched, event);
}

void CLogInWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    setFocus();
    return;
  }
  CBaseWnd::keyPressEvent(event);
}

void CLogInWnd::mousePressEvent(QMouseEvent* event) {
  // The main frame handles WM_USER + 7202 as WM_DRAG_MAIN and starts dragging from the cursor
  // position, so pressing on the page's background moves the frameless main window.
  AfxMainControl()->PostToWindow(enWndMainFrame, hv::WM_USER + 7202);
  CBaseWnd::mousePressEvent(event);
}

void CLogInWnd::OnFindIdPwd() { AfxMainControl()->OpenFindIdPage(); }

void CLogInWnd::StartLogin() {
  CMainControl* ctl = AfxMainControl();
  // Only the login window starts a login: never during the version check, a login or the work.
  if (!g_pGlobalData || g_pGlobalData->Step != AgentStepLogin) {
    HVLOG(1, "CLogInWnd::StartLogin : not at the login window (step %d); ignored",
          g_pGlobalData ? g_pGlobalData->Step.load() : -1);
    return;
  }
  if (m_state->LoginBusy) return;  // a second click while a login runs does nothing
  EnsureBuilt();
  const AutoLoginInfo& autoLogin = ctl->m_OtherData.AutoLogin;
  // An auto-login hand-over overwrites the edits with its own ID and password before they are
  // read.
  if (autoLogin.Flag) {
    m_id->setText(autoLogin.ID);
    m_password->setText(autoLogin.Password);
  }
  const QString id = m_id->text();
  const QString password = m_password->text();
  // Unlike the button rule, only emptiness is checked here. An empty ID or password returns with
  // LoginBusy still clear.
  if (id.isEmpty() || password.isEmpty()) return;

  // Kept for OnLoginComplete, which saves them when the outcome is 2.
  m_enteredID = id;
  m_enteredPassword = password;
  ctl->SendToWindow(enWndReady, hv::WM_READY_LAYOUT);
  // WM_SET_STEP makes the main frame set LoginState to 4, so LoginState = 1 must come after this
  // send or it would be overwritten.
  ctl->SendToWindow(enWndMainFrame, hv::WM_SET_STEP, AgentStepUpdate);
  ctl->LoginState = 1;
  ctl->SendToWindow(enWndReady, hv::WM_READY_LAYOUT);

  // The previous credentials are kept in m_previousID and m_previousPassword; a failed login puts
  // them back through RestoreLoginCredentials.
  ctl->SwapLoginCredentials(id, password, &m_previousID, &m_previousPassword);

  // A zero result fails at once: LoginState 2 plus WM_STEP_PENDING makes the main frame's next 1 s
  // StepTick run LoginFail, and no thread is started.
  if (ctl->LoginResult() == 0) {
    ctl->LoginState = 2;
    m_state->LoginBusy = false;
    ctl->SendToWindow(enWndMainFrame, hv::WM_STEP_PENDING);
    return;
  }
  RunLoginThread();
}

void CLogInWnd::RunLoginThread() {
  // LoginBusy is clear, so a previous thread has handed over its outcome and is only ending;
  // it is waited for briefly (and left to end by itself if need be), never a reason to stall.
  WaitThread(m_loginThread, 3);
  m_loginThread = nullptr;
  m_state->LoginBusy = true;
  // If the outcome is 2, this thread sends nothing: LoginCode holds 2 and LoginBusy stays set. Any
  // other outcome is sent with wParam 0, so OnLoginComplete evaluates the code rather than only
  // resetting.
  m_loginThread = QThread::create([state = m_state] {
    CMainControl* ctl = AfxMainControl();
    const int outcome = ctl->LoginWeb();
    state->LoginCode = outcome;
    if (!IsClosing() && outcome != 2) ctl->SendToWindow(enWndLogIn, hv::WM_LOGIN_COMPLATE, 0);
  });
  m_loginThread->start(QThread::HighestPriority);
}

void CLogInWnd::RunUpdateCheckThread() {
  // A previous check thread is given 0 s here, against 3 s for the login thread.
  WaitThread(m_updateThread, 0);
  m_updateThread = QThread::create([state = m_state] {
    CMainControl* ctl = AfxMainControl();
    // LoginCode is preset to 2, so when no update is needed the completion message takes
    // OnLoginComplete down the outcome-2 path.
    state->LoginCode = 2;
    if (!ctl->IsUpdate()) {
      if (!IsClosing()) ctl->SendToWindow(enWndLogIn, hv::WM_LOGIN_COMPLATE, 0);
      return;
    }
    g_pGlobalData->ExitRequested = true;
    // With AppRun set, the user is told, the main frame is closed and the code is set to 0.
    // Otherwise the main frame gets WM_AGENT_MODULE_UPDATE with wParam 0, that is
    // ModuleUpdate(false).
    if (ctl->AppRun) {
      ctl->SendMessageBox(Txt("IDS_MSG_NEW_VERSION_EXIST"), 64);
      ctl->PostToWindow(enWndMainFrame, hv::WM_CLOSE);
      state->LoginCode = 0;
    } else {
      ctl->SendToWindow(enWndMainFrame, hv::WM_AGENT_MODULE_UPDATE, 0);
    }
  });
  m_updateThread->start();
}

void CLogInWnd::ClearPassword(bool alsoId) {
  EnsureBuilt();
  m_password->clear();
  if (alsoId) m_id->clear();
  UpdateLoginButton();
}

// Returns 1 for each handled message, the OpenSessionServer result for WM_OPEN_SESSIONSERVER, and
// 0 for any other message.
intptr_t CLogInWnd::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t) {
  CMainControl* ctl = AfxMainControl();
  switch (msg) {
    case hv::WM_LOGIN_START:
      StartLogin();
      return 1;
    case hv::WM_LOGIN_COMPLATE:
      OnLoginComplete(wParam == 1);
      return 1;
    case hv::WM_LOGIN_UPDATE_CHECK:
      RunUpdateCheckThread();
      return 1;
    case hv::WM_OPEN_SESSIONSERVER:
      return ctl->OpenSessionServer();
    // WM_LOGIN_RESET returns the page to an idle state; the main frame sends it when the updater
    // could not be started.
    case hv::WM_LOGIN_RESET:
      ctl->LoginState = 2;
      m_state->LoginBusy = false;
      m_state->LoginCode = 0;
      return 1;
    case hv::WM_INIT_LOGOUT:
      ClearPassword(wParam == 1);
      return 1;
    case WM_GET_LOGIN_ID:
      EnsureBuilt();
      // The returned address points at a member: it stays valid while the window lives and is
      // overwritten by the next request.
      m_idForSend = m_id->text();
      return reinterpret_cast<intptr_t>(&m_idForSend);
    default:
      return 0;
  }
}

void CLogInWnd::OnLoginComplete(bool onlyReset) {
  CMainControl* ctl = AfxMainControl();
  // wParam 1 only clears the busy flag and the auto-login data, with no evaluation and no step
  // change.
  if (onlyReset) {
    ctl->LoginState = 2;
    m_state->LoginBusy = false;
    ctl->InitAutoLogin();
    return;
  }
  // IsClosing is checked again after each group of calls that can show a box, so a close arriving
  // meanwhile ends the evaluation.
  if (IsClosing()) return;
  int outcome = m_state->LoginCode;
  static const int kHandled[] = {0, 2, 3, 100, 106, 122, 123, 201};
  // Codes outside the list are shown as service errors. Example: 101 becomes 102, the auto-login
  // data is reset and ShowServiceError(102) runs; then the failure path below clears the password,
  // because m_state still holds 101. A 109 is also shown here before its case posts
  // WM_SHOW_CONNECTION_CLOSED.
  if (std::find(std::begin(kHandled), std::end(kHandled), outcome) == std::end(kHandled)) {
    if (outcome == 101) outcome = 102;
    ctl->InitAutoLogin();
    ctl->ShowServiceError(outcome);
  }
  if (IsClosing()) return;
  if (outcome == 201) ctl->SendToWindow(enWndMainFrame, hv::WM_NEW_VERSION_NOTICE);
  if (outcome == 106) ctl->SendMessageBox(ctl->LockedAccountMessage(), 16);
  if (IsClosing()) return;
  switch (outcome) {
    case 0:
      ctl->SendMessageBox(ctl->NoAnswerMessage(), 16);
      break;
    case 2:
      ctl->PostToWindow(enWndLogIn, hv::WM_OPEN_SESSIONSERVER);
      ctl->ShowLoginNotices();
      break;
    case 109:
      ctl->PostToWindow(enWndMainFrame, hv::WM_SHOW_CONNECTION_CLOSED);
      break;
    case 122:
    case 123:
      ctl->PostToWindow(enWndMainFrame, hv::WM_SHOW_PASSWORD_DIALOG);
      break;
    default:
      break;
  }
  if (IsClosing()) return;
  ctl->SendToWindow(enWndMainFrame, hv::WM_CLEAR_PANELS);
  // On outcome 2 the entered ID and password are saved, or empty strings when auto-login supplied
  // them. LoginState is not reset and no WM_STEP_PENDING is sent on this path.
  if (outcome == 2) {
    const bool autoLogin = ctl->m_OtherData.AutoLogin.Flag;
    ctl->SaveConfig(autoLogin ? QString() : m_enteredID, autoLogin ? QString() : m_enteredPassword);
    ctl->WriteSkinFolder();
    // The login thread's outcome is handled: the next login (after a logout) may start.
    m_state->LoginBusy = false;
    return;
  }
  // Failure path: LoginState 2 plus WM_STEP_PENDING makes the next StepTick run LoginFail. The
  // previous credentials are restored, and after an auto-login both edits are cleared through
  // WM_INIT_LOGOUT with wParam 1.
  ctl->LoginState = 2;
  m_state->LoginBusy = false;
  ctl->SendToWindow(enWndMainFrame, hv::WM_STEP_PENDING);
  if (m_state->LoginCode == 101 || m_state->LoginCode == 102) ClearPassword(false);
  ctl->RestoreLoginCredentials(m_previousID, m_previousPassword);
  if (ctl->m_OtherData.AutoLogin.Flag) ctl->SendToWindow(enWndLogIn, hv::WM_INIT_LOGOUT, 1);
  ctl->InitAutoLogin();
}
