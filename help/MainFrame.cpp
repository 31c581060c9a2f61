/*
 * Implements the frameless help window: it draws its own caption and border, hosts the page area,
 * and talks to its owner over the message bus. The constructor registers the bus messages and
 * routes them to OnBusMessage. PlaceAndShow positions the frame once and queues ShowStep, which
 * starts loading and tells the owner OPENED. Closing is a chain of queued steps: kClose, then
 * CloseStep sends CLOSED, then CloseNow sets m_info.Closing, which bus answers, notices and start
 * steps all check. m_info refers to the caller's record, so owner and topmost changes are visible
 * there as well.
 */
#include "help/MainFrame.h"

#include "platform/LogSink.h"
#include "platform/WindowMessages.h"
#include "resources/HVRes.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"
#include "skin/WindowStacking.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <qdrawutil.h>

#include <algorithm>

namespace {

// The frame's layout: margins around the page area and the caption strip above it.
constexpr int kMarginLeft = 14;
constexpr int kMarginRight = 12;
constexpr int kMarginTop = 12;
// The caption strip runs from y 12 to 45. The buttons are centred in it, the page area starts at
// its bottom, and a press inside it moves the window.
constexpr int kCaptionBottom = 45;
constexpr int kPageBottomGap = 26;
constexpr int kButtonSize = 24;

void Log(int level, const QString& line) { hv::PlatformLog(level, QStringLiteral("CMainFrame : ") + line); }

QString Text(const char* key, const char* fallback) {
  const QString t = HVRes::GetInstance().LoadStringW(QLatin1String(key));
  return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

// The caption buttons' pictures, drawn here so the window needs no image files: normal, hover
// and disabled looks come from the button itself.
QIcon ButtonIcon(int command) {
  // Drawn at 32 x 32 and scaled to the 18 x 18 icon size that MakeButton sets.
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x5B, 0x67, 0x70), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (command) {
    case CMainFrame::kReload: {
      // Angles are in sixteenths of a degree: the arc starts at 60 and spans 290 degrees, leaving
      // the gap where the arrow head is drawn.
      p.drawArc(QRectF(8, 8, 16, 16), 60 * 16, 290 * 16);
      QPainterPath head;
      head.moveTo(23.5, 5.5);
      head.lineTo(24.5, 12.5);
      head.lineTo(17.5, 11.5);
      p.drawPath(head);
      break;
    }
    case CMainFrame::kMinimize:
      p.drawLine(QPointF(9, 22), QPointF(23, 22));
      break;
    // Any command other than reload or minimise, kClose included, draws a cross.
    default:
      p.drawLine(QPointF(10, 10), QPointF(22, 22));
      p.drawLine(QPointF(22, 10), QPointF(10, 22));
      break;
  }
  return QIcon(pm);
}

}  // namespace

CMainFrame::CMainFrame(hv::help::HelpStartInfo& info, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_info(info),
      m_bus(QLatin1String(hv::help::kHelpWindowClass), QLatin1String(hv::help::kHelpWindowTitle)) {
  setObjectName(QStringLiteral("HelpFrame"));
  setWindowTitle(QLatin1String(hv::help::kHelpWindowTitle));
  setFixedSize(hv::help::kFrameWidth, hv::help::kFrameHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_title = Text("IDS_MOBILE_HELP_TITLE", "Mobile support help");
  setAccessibleName(m_title);
  m_background = skin::Image(8000);
  m_icon = skin::Image(8001);
  // When both images are null, paintEvent draws no caption icon and the title starts at x 16.
  if (m_icon.isNull()) m_icon = skin::Image(128);

  m_msgOpened = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_OPENED));
  m_msgClosed = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_CLOSED));
  m_msgAlived = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_ALIVED));
  m_msgForeground = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_FOREGROUND));
  // Every bus message arrives here, and its return value is the answer the sender gets.
  m_bus.SetMessageHandler([this](hv::WindowHandle sender, quint32 msg, quint64 w, qint64 l) {
    return OnBusMessage(sender, msg, w, l);
  });
  // Other programs' windows may be stacked on this one.
  skin::PublishNativeWindowId(this, &m_bus);

  m_reload = MakeButton(kReload, Text("IDS_RELOAD", "Reload"));
  m_minimize = MakeButton(kMinimize, Text("IDS_MINIMIZE", "Minimize"));
  m_close = MakeButton(kClose, Text("IDS_CLOSE", "Close"));

  // The page area is created after the buttons so that LayoutChrome can place everything in one
  // pass.
  m_page = new CChildView(this);
  connect(m_page, &CChildView::noticeRequested, this, &CMainFrame::ShowNotice);
  LayoutChrome();
}

CMainFrame::~CMainFrame() { m_bus.Close(); }

bool CMainFrame::OpenBusWindow() {
  // Without a bus window, TellOwner sends nothing because it checks IsOpen.
  if (m_bus.Open()) return true;
  Log(3, QStringLiteral("no window on the message bus; the owner will not be told"));
  return false;
}

QToolButton* CMainFrame::MakeButton(int command, const QString& tip) {
  auto* b = new QToolButton(this);
  b->setObjectName(command == kReload ? QStringLiteral("HelpReload")
                   : command == kMinimize ? QStringLiteral("HelpMinimize")
                                          : QStringLiteral("HelpClose"));
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setIcon(ButtonIcon(command));
  b->setIconSize(QSize(18, 18));
  b->setFixedSize(kButtonSize, kButtonSize);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  connect(b, &QToolButton::clicked, this, [this, command] { OnCommand(command); });
  return b;
}

void CMainFrame::LayoutChrome() {
  // Right-aligned 12 from the right and 12 from the top: close, minimise, reload.
  int x = width() - kMarginRight - kButtonSize;
  for (QToolButton* b : {m_close, m_minimize, m_reload}) {
    // Each button sits at y 12 + (45 - 12 - 24) / 2 = 16. x steps left by 26 from 459 - 12 - 24 =
    // 423, so minimise is at 397 and reload at 371.
    b->move(x, kMarginTop + (kCaptionBottom - kMarginTop - kButtonSize) / 2);
    x -= kButtonSize + 2;
  }
  // The page area is 459 - 14 - 12 = 433 wide and 743 - 45 - 26 = 672 high.
  m_page->setGeometry(kMarginLeft, kCaptionBottom, width() - kMarginLeft - kMarginRight,
                      height() - kCaptionBottom - kPageBottomGap);
}

void CMainFrame::PlaceAndShow() {
  // Runs once. m_shown also gates the close command, so a close before the window is shown does
  // nothing.
  if (m_shown) return;
  m_shown = true;
  QScreen* screen = nullptr;
  if (m_info.HasRect()) {
    // The screen holding the centre of the owner's area is used; an area of (0,0)-(1000,800) looks
    // at (500,400). Otherwise the primary screen is used, and with no screen at all a 1024 x 768
    // area.
    const QPoint centre((qint64(m_info.Left) + m_info.Right) / 2, (qint64(m_info.Top) + m_info.Bottom) / 2);
    screen = QGuiApplication::screenAt(centre);
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QRect place = hv::help::PlaceHelpFrame(m_info, area);
  setGeometry(place);
  Log(1, QStringLiteral("placed at %1,%2 %3x%4 topmost %5").arg(place.x()).arg(place.y()).arg(place.width())
             .arg(place.height()).arg(m_info.Topmost != 0 ? 1 : 0));
  ApplyTopmost();
  show();
  raise();
  activateWindow();
  // Queued so that the window is on screen before loading starts and before the owner is told.
  QMetaObject::invokeMethod(this, &CMainFrame::ShowStep, Qt::QueuedConnection);
}

void CMainFrame::ShowStep() {
  if (m_info.Closing) return;
  const QString url = m_info.Url;
  // The load is queued again and checks Closing once more, because a close can arrive between the
  // two steps; the address is captured by value.
  QMetaObject::invokeMethod(m_page, [this, url] { if (!m_info.Closing) m_page->StartLoading(url); },
                            Qt::QueuedConnection);
  TellOwner(hv::RM_APPLICATION_OPENED);
  QMetaObject::invokeMethod(this, [this] { m_page->View()->FocusPage(); }, Qt::QueuedConnection);
}

void CMainFrame::TellOwner(const char* message) {
  // With no owner handle or no bus window there is nobody to tell.
  if (!m_info.OwnerWindow || !m_bus.IsOpen()) return;
  const quint32 msg = hv::RegisterWindowMessage(QLatin1String(message));
  // Sent and waited for, but never longer than a notice may take: a hung owner costs the help
  // window a few seconds, not its life.
  const hv::BusSendResult r = hv::SendBusMessage(m_info.OwnerWindow, m_bus.Handle(), msg, m_bus.Handle(),
                                                 hv::help::kHelpProgramKind, hv::kBusNoticeTimeoutMs);
  Log(r.delivered ? 0 : 3, QStringLiteral("%1 to the owner %2: %3")
                               .arg(QLatin1String(message))
                               .arg(m_info.OwnerWindow)
                               .arg(r.delivered ? QStringLiteral("delivered") : QStringLiteral("not delivered")));
}

qint32 CMainFrame::OnBusMessage(hv::WindowHandle sender, quint32 msg, quint64 wParam, qint64 lParam) {
  Q_UNUSED(sender);
  // Once closing, the alive probe answers 0, so a new start skips this window and opens one of its
  // own.
  if (msg == m_msgAlived) return m_info.Closing ? 0 : 1;
  if (msg == m_msgForeground) {
    // A window handle travels as a 32-bit number; anything wider names no window.
    if (wParam == 0 || wParam > 0xFFFFFFFFull) return 0;
    if (m_info.Closing) return 0;
    OnForeground(hv::WindowHandle(wParam), lParam);
    return 1;
  }
  if (msg == m_msgClosed) {
    // Only a CLOSED that comes from the owner program kind and names the current owner closes the
    // window; any other CLOSED is logged and answered 0.
    if (lParam == hv::help::kOwnerProgramKind && wParam != 0 && wParam == m_info.OwnerWindow) {
      Log(1, QStringLiteral("the owner closed; closing"));
      // Not inside the owner's send: the owner gets its answer at once and is not told back.
      QMetaObject::invokeMethod(this, &CMainFrame::CloseNow, Qt::QueuedConnection);
      return 1;
    }
    Log(0, QStringLiteral("RM_APPLICATION_CLOSED ignored (window %1, kind %2)").arg(wParam).arg(lParam));
    return 0;
  }
  return 0;
}

// The new owner and topmost flag replace the old ones, stacking is redone for them, and the new
// owner is told OPENED just as on a first show.
void CMainFrame::OnForeground(hv::WindowHandle owner, qint64 topmost) {
  if (isMinimized()) showNormal();
  m_info.OwnerWindow = owner;
  m_info.Topmost = topmost != 0 ? 1 : 0;
  Log(1, QStringLiteral("brought forward for the owner %1, topmost %2").arg(owner).arg(m_info.Topmost));
  ApplyTopmost();
  raise();
  activateWindow();
  TellOwner(hv::RM_APPLICATION_OPENED);
  QMetaObject::invokeMethod(this, [this] { m_page->View()->FocusPage(); }, Qt::QueuedConnection);
}

void CMainFrame::ApplyTopmost() {
  // Above the owner's window (its transient window on X11; keep-above where the desktop gives
  // no window ID), above all windows when topmost. The hints change without hiding the window.
  const skin::StackMode mode = skin::StackOverOwner(this, m_info.OwnerWindow, m_info.Topmost != 0);
  Log(0, QStringLiteral("stacking %1").arg(QLatin1String(skin::StackModeName(mode))));
}

void CMainFrame::OnCommand(int command) {
  switch (command) {
    case kReload:
      m_page->View()->Reload();
      break;
    case kMinimize:
      showMinimized();
      break;
    case kClose:
      // Ignored before PlaceAndShow or once closing. Clearing m_shown makes a second click stop
      // here while the first close is still queued.
      if (!m_shown || m_info.Closing) return;
      m_shown = false;
      QMetaObject::invokeMethod(this, &CMainFrame::CloseStep, Qt::QueuedConnection);
      break;
    default:
      break;
  }
}

void CMainFrame::CloseStep() {
  // TellOwner waits for the owner's answer, bounded by the notice time-out, before CloseNow is
  // queued.
  TellOwner(hv::RM_APPLICATION_CLOSED);
  QMetaObject::invokeMethod(this, &CMainFrame::CloseNow, Qt::QueuedConnection);
}

void CMainFrame::CloseNow() {
  // Reached both from the close chain and from the owner's CLOSED; the flag makes the second
  // arrival do nothing.
  if (m_info.Closing) return;
  m_info.Closing = true;
  Log(1, QStringLiteral("closing"));
  // A retry notice that is open goes with the window.
  if (m_noticeOpen) CMessageBox::CloseOpenBox();
  // close() comes back through closeEvent, which now accepts because Closing is set.
  close();
  emit closedForGood();
}

void CMainFrame::ShowNotice(const HelpNotice& notice) {
  // Only one notice at a time, and none once closing.
  if (m_info.Closing || m_noticeOpen) return;
  if (isMinimized()) showNormal();
  m_noticeOpen = true;
  // While the box is open the page is disabled and paintEvent draws the caption as inactive.
  m_page->setEnabled(false);
  Log(1, QStringLiteral("showing the retry notice"));
  CMessageBox box;
  box.MessageBoxW(notice.caption.isEmpty() ? QStringLiteral("Helvora") : notice.caption, notice.text, notice.style,
                  m_page);
  m_noticeOpen = false;
  // CloseNow can run while the box is open, closing it through CloseOpenBox; in that case the page
  // stays disabled.
  if (m_info.Closing) return;
  m_page->setEnabled(true);
  m_page->View()->FocusPage();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_info.Closing) {
    event->accept();
    return;
  }
  // The desktop's close (its menu, a key, the task bar): the close button's sequence, so the
  // owner learns that the window is gone.
  event->ignore();
  OnCommand(kClose);
}

void CMainFrame::changeEvent(QEvent* event) {
  // Repaints so the caption colours follow the window's active state.
  if (event->type() == QEvent::ActivationChange) update();
  QWidget::changeEvent(event);
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    OnCommand(kReload);
    return;
  }
  QWidget::keyPressEvent(event);
}

void CMainFrame::mousePressEvent(QMouseEvent* event) {
  // The caption strip moves the window as a system caption does.
  const QPoint p = event->position().toPoint();
  // Only presses inside the caption strip and between the side margins start a move; the buttons
  // are child widgets and receive their own clicks first.
  if (event->button() == Qt::LeftButton && p.y() >= kMarginTop && p.y() < kCaptionBottom &&
      p.x() >= kMarginLeft && p.x() < width() - kMarginRight && windowHandle()) {
    windowHandle()->startSystemMove();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CMainFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool active = isActiveWindow() && !m_noticeOpen;
  if (!m_background.isNull()) {
    // Nine parts: 15 x 15 corners kept, edges and middle stretched.
    const QPixmap& bg = m_background;
    const int c = 15;
    const QMargins m(c, c, c, c);
    qDrawBorderPixmap(&p, rect(), m, bg);
  } else {
    // Without the background image, the frame gets a one-pixel border, a light fill and a
    // three-pixel top strip whose colour follows activity.
    p.fillRect(rect(), QColor(0xD8, 0xDE, 0xE4));
    p.fillRect(rect().adjusted(1, 1, -1, -1), QColor(0xF6, 0xF8, 0xFA));
    p.fillRect(QRect(1, 1, width() - 2, 3), active ? QColor(0x2E, 0x7D, 0x8C) : QColor(0xC2, 0xCA, 0xD2));
  }
  // Caption: icon, then the title, kept clear of the buttons.
  int x = 16;
  const int iconSize = 20;
  if (!m_icon.isNull()) {
    // The icon sits at y 14 + (45 - 14 - 20) / 2 - 2 = 17.
    p.drawPixmap(QRect(x, 14 + (kCaptionBottom - 14 - iconSize) / 2 - 2, iconSize, iconSize), m_icon);
    x += iconSize + 6;
  }
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(14);
  p.setFont(f);
  p.setPen(active ? QColor(0x2F, 0x3A, 0x45) : QColor(0x8A, 0x95, 0x9E));
  // The title stops 10 pixels before the reload button, the leftmost of the three. With the icon,
  // x is 42, so with reload at 371 the title has 319 pixels and is elided beyond that.
  const int textRight = m_reload->x() - 10;
  p.drawText(QRect(x, kMarginTop, std::max(0, textRight - x), kCaptionBottom - kMarginTop - 2),
             Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(m_title, Qt::ElideRight, textRight - x));
  // A thin line around the page area.
  p.setPen(QColor(0xD8, 0xDE, 0xE4));
  // The outline is the page area's geometry grown by one pixel at the top and left.
  p.drawRect(m_page->geometry().adjusted(-1, -1, 0, 0));
}
