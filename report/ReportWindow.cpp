/*
 * Builds and runs the frameless report window. The constructor lays out the title bar, the form
 * and the button bar, and it wires the buttons, the form's message signal, the animation timer and
 * the bus handler. The caller then calls OpenBus() and Start(). Start() places the window and
 * fades it in over 22 timer steps, and the end of that fade shows the form and notifies the frame
 * window. The closing paths (a successful Save, Close, the title button, an allowed system close,
 * a failed fetch) go through BeginClose(). BeginClose() replays the steps backwards, and only the
 * last step closes the widget.
 */
#include "report/ReportWindow.h"

#include "platform/LogSink.h"
#include "platform/WindowMessages.h"
#include "report/ReportForm.h"
#include "report/ReportInstance.h"
#include "report/ReportPlacement.h"
#include "resources/HVRes.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"
#include "skin/WindowStacking.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

using namespace hv;
using namespace hv::report;

namespace {

// The opacity of each of the 22 opening steps (the closing runs them backwards).
constexpr double kOpacity[CReportWnd::kAnimationSteps] = {0.0,  0.05, 0.1,  0.15, 0.2,  0.26, 0.32, 0.38,
                                                          0.44, 0.5,  0.56, 0.62, 0.68, 0.74, 0.8,  0.85,
                                                          0.89, 0.93, 0.96, 0.98, 0.99, 1.0};

// Looks up a language text by key and falls back to the built-in English text when the lookup
// returns nothing.
QString Text(const char* key, const char* fallback) {
  const QString t = AfxRes().LoadStringW(QLatin1String(key));
  return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

// Turns a message name into its registered number; OnBusMessage compares incoming numbers against
// these.
quint32 Rm(const char* name) { return RegisterWindowMessage(QLatin1String(name)); }

}  // namespace

CReportWnd::CReportWnd(const ReportArgs& args, CChildView* form, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_args(args),
      m_form(form),
      m_bus(QLatin1String(kReportClass), QLatin1String(kReportTitle)),
      m_viewFlag(args.viewFlag),
      m_topMost(args.topMost) {
  setObjectName(QStringLiteral("ReportFrame"));
  setAttribute(Qt::WA_StyledBackground);
  setWindowTitle(QLatin1String(kReportTitle));
  setFixedSize(kReportWidth, kReportHeight);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("TitleBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  // mousePressEvent uses the same 36 pixels to decide where a drag may start.
  bar->setFixedHeight(36);
  auto* barBox = new QHBoxLayout(bar);
  barBox->setContentsMargins(14, 0, 6, 0);
  auto* title = new QLabel(Text("IDS_WRITE_SUPPORT_REPORT", "Write support report"), bar);
  title->setObjectName(QStringLiteral("TitleText"));
  barBox->addWidget(title, 1);
  m_titleClose = new QPushButton(QStringLiteral("\u2715"), bar);
  m_titleClose->setObjectName(QStringLiteral("button5007"));
  m_titleClose->setFlat(true);
  m_titleClose->setFixedSize(28, 28);
  m_titleClose->setStyleSheet(QStringLiteral("color:#ffffff; border:none; background:transparent"));
  barBox->addWidget(m_titleClose);
  box->addWidget(bar);
  // Reparenting makes the window own the form, so the form is deleted with it.
  m_form->setParent(this);
  box->addWidget(m_form, 1);
  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("BottomBar"));
  bottom->setAttribute(Qt::WA_StyledBackground);
  auto* bottomBox = new QHBoxLayout(bottom);
  bottomBox->setContentsMargins(18, 8, 18, 10);
  bottomBox->addStretch(1);
  m_save = new QPushButton(Text("IDS_SAVE", "Save"), bottom);
  m_save->setObjectName(QStringLiteral("button5016"));
  m_save->setProperty("role", QStringLiteral("primary"));
  m_close = new QPushButton(Text("IDS_CLOSE", "Close"), bottom);
  m_close->setObjectName(QStringLiteral("button5017"));
  bottomBox->addWidget(m_save);
  bottomBox->addWidget(m_close);
  box->addWidget(bottom);

  // The close rule: 1 lets the report be closed unsaved; 2 forbids it, the title-bar button
  // following APPCLOSE; anything else shows no Close button and ignores the system close.
  m_close->setVisible(m_viewFlag == 1);
  // E.g. VIEWFLAG 2 with APPCLOSE 0 shows the title button disabled, and VIEWFLAG 0 hides both
  // close buttons.
  m_titleClose->setEnabled(m_viewFlag == 1 || (m_viewFlag == 2 && m_args.appClose == 1));
  m_titleClose->setVisible(m_viewFlag == 1 || m_viewFlag == 2);

  connect(m_save, &QPushButton::clicked, this, &CReportWnd::PressSave);
  connect(m_close, &QPushButton::clicked, this, &CReportWnd::PressClose);
  connect(m_titleClose, &QPushButton::clicked, this, &CReportWnd::PressClose);
  connect(m_form, &CChildView::messageBox, this, &CReportWnd::ShowMessage);
  // 22 steps of 8 ms make each fade take about 176 ms.
  m_anim.setInterval(kAnimationStepMs);
  connect(&m_anim, &QTimer::timeout, this, &CReportWnd::AnimationStep);

  m_bus.SetMessageHandler([this](WindowHandle s, quint32 m, quint64 w, qint64 l) { return OnBusMessage(s, m, w, l); });
  // Other programs' windows may be stacked on this one.
  skin::PublishNativeWindowId(this, &m_bus);
}

CReportWnd::~CReportWnd() {
  // A window destroyed before its closing fade finished still tells the frame it closed; m_closed
  // prevents a second notice after the animated close.
  if (!m_closed) NotifyFrame(RM_APPLICATION_CLOSED);
}

bool CReportWnd::OpenBus() {
  // A FRAMEHWND that names no live window is only logged, so NotifyFrame stays silent until a
  // TOPMOST message names a frame.
  if (m_args.frameHwnd != 0) {
    if (IsWindowAlive(m_args.frameHwnd))
      m_frame = m_args.frameHwnd;
    else
      PlatformLog(3, QStringLiteral("HVReport: FRAMEHWND %1 names no window of this user; no notifications")
                         .arg(m_args.frameHwnd));
  }
  return m_bus.Open();
}

void CReportWnd::NotifyFrame(const char* message) {
  // The bus's own handle goes both as sender and as wParam, and the program kind goes as lParam.
  if (!m_frame || !m_bus.IsOpen()) return;
  if (!PostBusMessage(m_frame, m_bus.Handle(), Rm(message), m_bus.Handle(), kProgramKind))
    PlatformLog(0, QStringLiteral("HVReport: %1 not delivered to window %2").arg(QLatin1String(message)).arg(m_frame));
}

void CReportWnd::ApplyStacking() {
  // Above the frame window (its transient window on X11; keep-above where the desktop gives
  // no window ID), above all windows with TOPMOST 1.
  const skin::StackMode mode = skin::StackOverOwner(this, m_frame, m_topMost == 1);
  PlatformLog(0, QStringLiteral("HVReport: stacking %1 (frame %2, TOPMOST %3)")
                     .arg(QLatin1String(skin::StackModeName(mode)))
                     .arg(m_frame)
                     .arg(m_topMost));
}

qint32 CReportWnd::OnBusMessage(WindowHandle sender, quint32 msg, quint64 wParam, qint64 lParam) {
  Q_UNUSED(sender);
  // Answers the liveness query with 1 only while not fading out, so a closing report counts as
  // gone.
  if (msg == Rm(RM_APPLICATION_ALIVED)) return m_closing ? 0 : 1;
  if (msg == Rm(RM_APPLICATION_FOREGROUND)) {
    // wParam carries the new TOPMOST value.
    m_topMost = int(wParam);
    ApplyStacking();
    show();
    raise();
    activateWindow();
    NotifyFrame(RM_APPLICATION_OPENED);
    m_form->setFocus();
    PlatformLog(1, QStringLiteral("HVReport: brought forward, TOPMOST %1").arg(m_topMost));
    return 1;
  }
  if (msg == Rm(RM_APPLICATION_TOPMOST)) {
    const WindowHandle frame = WindowHandle(wParam);
    // The message can replace the frame window; a zero or dead handle clears it, which also
    // silences NotifyFrame.
    m_frame = frame && IsWindowAlive(frame) ? frame : 0;
    m_topMost = int(lParam);
    if (m_topMost == 1 || !m_frame) {
      ApplyStacking();
    } else {
      // TOPMOST 0 puts the report behind its frame window: no owner link and no keep-above
      // (either would hold it in front), then to the bottom of the stack. Qt has no "just
      // below that window", so it goes below the other programs' windows as well.
      skin::StackOverOwner(this, 0, false);
      lower();
      PlatformLog(0, QStringLiteral("HVReport: stacking behind frame %1").arg(m_frame));
    }
    return 1;
  }
  return 0;
}

void CReportWnd::Start(bool fetchOk) {
  // Kept until the opening fade ends, where AnimationStep acts on it.
  m_fetchOk = fetchOk;
  QList<QRect> areas;
  // The primary screen goes first, because PlaceReportWindow falls back to the first area.
  if (QScreen* primary = QGuiApplication::primaryScreen()) areas << primary->availableGeometry();
  for (QScreen* s : QGuiApplication::screens())
    if (s != QGuiApplication::primaryScreen()) areas << s->availableGeometry();
  m_target = PlaceReportWindow(m_args, areas);
  setGeometry(m_target);
  ApplyStacking();
  setWindowOpacity(0.0);
  m_form->hide();
  show();
  m_step = 0;
  m_anim.start();
}

void CReportWnd::AnimationStep() {
  // Closing reads the table backwards: close step 0 uses index 21 (opacity 1.0), and step 21 uses
  // index 0.
  const int i = m_closing ? kAnimationSteps - 1 - m_step : m_step;
  setWindowOpacity(kOpacity[qBound(0, i, kAnimationSteps - 1)]);
  // The 22nd tick stops the timer and finishes the open or the close.
  if (++m_step < kAnimationSteps) return;
  m_anim.stop();
  if (m_closing) {
    m_closed = true;
    NotifyFrame(RM_APPLICATION_CLOSED);
    PlatformLog(1, QStringLiteral("HVReport: closed"));
    // With m_closed set, closeEvent accepts this close instead of starting another fade.
    QWidget::close();
    return;
  }
  setWindowOpacity(1.0);
  m_form->show();
  NotifyFrame(RM_APPLICATION_OPENED);
  m_form->setFocus();
  PlatformLog(1, QStringLiteral("HVReport: opened"));
  // A failed fetch still opens fully, then shows the network error and fades out.
  if (!m_fetchOk) {
    ShowMessage(Text("IDS_MSG_NETWORK_ERROR", "A network error occurred. Please check your connection."),
                skin::MB_ICONERROR);
    BeginClose();
  }
}

void CReportWnd::ShowMessage(const QString& text, int style) {
  emit messageBoxShown(text, style);
  CMessageBox box;
  box.MessageBoxW(QLatin1String(kReportTitle), text, style, this);
  m_form->setFocus();
}

void CReportWnd::PressSave() {
  // Ignored while fading out, so a second press cannot save again or restart the close.
  if (m_closing) return;
  const CChildView::SaveOutcome r = m_form->Save();
  // Only a report the service took closes the window; a refusal or a failed post leaves the
  // text in place to be saved again.
  if (r == CChildView::SaveOutcome::Saved) BeginClose();
}

void CReportWnd::PressClose() {
  if (m_closing) return;
  if (sender() == m_titleClose && !m_titleClose->isEnabled()) return;
  BeginClose();
}

void CReportWnd::BeginClose() {
  // Repeated calls do nothing; restarting at step 0 runs all 22 closing steps from full opacity,
  // even if the opening fade was midway.
  if (m_closing) return;
  m_closing = true;
  m_anim.stop();
  m_step = 0;
  m_anim.start();
}

void CReportWnd::closeEvent(QCloseEvent* event) {
  if (m_closed) {
    event->accept();
    return;
  }
  // The system close command: taken only when the report may be closed unsaved.
  event->ignore();
  if (CloseAllowed()) BeginClose();
}

void CReportWnd::mousePressEvent(QMouseEvent* event) {
  // Records the offset from the window's corner only for a left press inside the 36-pixel title
  // bar; mouseMoveEvent moves the window by it.
  if (event->button() == Qt::LeftButton && event->position().y() < 36)
    m_dragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CReportWnd::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && !m_dragFrom.isNull()) move(event->globalPosition().toPoint() - m_dragFrom);
}
