/*
 * Shows the running sessions as a hand-painted scroll area. Reload copies the list's visible items
 * into m_rows, keeps the current row by item ID and adds close buttons as needed. LayOut sets the
 * scroll range and places one button per row, and paintEvent draws each row at its RowRect. The
 * list's changed signal reaches Reload through a queued connection, and a one-second timer
 * repaints so the elapsed times advance. Mouse and keys move the current row, activate an item or
 * ask to close it, always naming the item by its ID. Close buttons are only ever added; the ones
 * beyond the row count are hidden and lose their ID.
 */
#include "agent/startup/SessionListWnd.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/startup/Texts.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

using hv::session::ItemId;
using hv::session::SessionItem;

namespace {
// Paint colours, in order of use: the text, the row rules, the hovered row, and the current row
// while the list has focus.
const QColor kText(0x56, 0x56, 0x56);
const QColor kRule(0xE4, 0xE7, 0xE9);
const QColor kHover(0xF8, 0xF8, 0xF8);
const QColor kCurrent(0xE8, 0xF0, 0xFD);

// A drawn stand-in for a kind icon the resource manager does not have.
QPixmap KindGlyph(int kind) {
  // A 40 x 40 rounded tile whose colour and one or two letters are chosen by kind; any kind not
  // listed gets the last colour and "?".
  QPixmap pm(40, 40);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = kind == 1 ? QColor(0x2f, 0x9e, 0x6b) : kind == 8 ? QColor(0xd9, 0x7b, 0x1f)
                        : kind == 32 ? QColor(0x8a, 0x4f, 0xd1) : kind == 2 ? QColor(0x2f, 0x6f, 0xeb)
                                                                           : QColor(0x8a, 0x95, 0xa3);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(1, 1, 38, 38), 9, 9);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(15);
  p.setFont(f);
  const char* letters = kind == 1 ? "C" : kind == 8 ? "M" : kind == 32 ? "K" : kind == 2 ? "PC" : "?";
  p.drawText(QRectF(0, 0, 40, 40), Qt::AlignCenter, QString::fromLatin1(letters));
  return pm;
}
}  // namespace

// Any kind not listed, 0 included, falls to 2060.
int CSessionListWnd::IconNumber(int kind) {
  switch (kind) {
    case 1: return 2064;
    case 2: return 2062;
    case 8: return 2061;
    case 32: return 2063;
    default: return 2060;
  }
}

CSessionListWnd::CSessionListWnd(hv::session::SessionList* list, QWidget* parent)
    : QAbstractScrollArea(parent), m_list(list) {
  setObjectName(QStringLiteral("SessionList"));
  setAccessibleName(QStringLiteral("Running sessions"));
  setFocusPolicy(Qt::StrongFocus);
  setFixedWidth(kWidth);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setSingleStep(kRowStep);
  verticalScrollBar()->setPageStep(2 * kRowStep);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_StyledBackground);
  // Queued, so Reload runs from the event loop after the list has finished signalling. With a null
  // list there is no connection, and the view keeps its first, empty fill.
  if (m_list) connect(m_list, &hv::session::SessionList::changed, this, &CSessionListWnd::Reload, Qt::QueuedConnection);
  // The elapsed times advance once a second.
  m_tick = new QTimer(this);
  m_tick->setInterval(1000);
  connect(m_tick, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
  m_tick->start();
  // First fill, so the rows are right before any change arrives.
  Reload();
}

void CSessionListWnd::Reload() {
  // The current row is remembered by item ID, because rows shift when items are added or removed.
  const ItemId current = CurrentItem();
  m_rows.clear();
  if (m_list)
    for (const SessionItem& item : m_list->Items())
      if (item.Visible) m_rows.append(item);
  // Logs only when the count changes, so a reload that keeps the same count adds nothing to the
  // log.
  if (m_rows.size() != m_shownCount) {
    m_shownCount = int(m_rows.size());
    HVLOG(0, "CDlgSessionWnd : %d session(s) shown", m_shownCount);
  }
  m_current = -1;
  for (int i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].Id == current) m_current = i;
  // When the current item is gone, row 0 becomes current only if the list has focus. For example,
  // if row 2's session ended while the list had focus, row 0 is now current; without focus nothing
  // is current.
  if (m_current < 0 && !m_rows.isEmpty() && hasFocus()) m_current = 0;
  // Rows may have moved under the mouse, so hover is cleared until the next mouse move.
  m_hover = -1;
  // Buttons are only added here. LayOut hides any beyond the row count, so a list that shrinks and
  // grows again reuses them.
  while (m_closeButtons.size() < m_rows.size()) {
    auto* b = new QToolButton(viewport());
    b->setObjectName(QStringLiteral("SessionCloseButton"));
    b->setProperty("role", QStringLiteral("session-close"));
    const QIcon icon = skin::Icon(2056);
    if (icon.isNull()) b->setText(QStringLiteral("\u2715"));
    else b->setIcon(icon);
    b->setToolTip(Txt("IDS_SESSION_CLOSE"));
    b->setFocusPolicy(Qt::NoFocus);  // Delete closes from the keyboard
    b->setFixedSize(24, 24);
    // The button names its item by ID when it is pressed, before the question runs.
    connect(b, &QToolButton::clicked, this, [this, b] {
      // Reads the ID that LayOut last stored. A hidden button's property is empty, which gives 0
      // and is ignored.
      const ItemId id = b->property("itemId").toULongLong();
      if (id) AskCloseItem(id);
    });
    m_closeButtons.append(b);
  }
  LayOut();
  viewport()->update();
}

void CSessionListWnd::LayOut() {
  // The content is never shorter than the viewport, so the range is 0 whenever the rows fit. For
  // example, 10 rows take 610 pixels; in a 427-high viewport the range is 0 to 183.
  const int content = std::max<int>(kRowStep * int(m_rows.size()), viewport()->height());
  verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
  // While the scroll bar shows, the right-hand columns move 10 pixels left; paintEvent uses the
  // same shift, so buttons and rules line up.
  const int shift = verticalScrollBar()->isVisible() ? 10 : 0;
  for (int i = 0; i < m_closeButtons.size(); ++i) {
    QToolButton* b = m_closeButtons[i];
    if (i >= m_rows.size()) {
      b->hide();
      b->setProperty("itemId", QVariant());
      continue;
    }
    const QRect r = RowRect(i);
    // Follows scrolling, because RowRect subtracts the scroll value.
    b->move(376 - shift, r.top() + 18);
    b->setProperty("itemId", QVariant::fromValue<qulonglong>(m_rows[i].Id));
    // The customer's name is part of the accessible name, so each button can be told apart.
    b->setAccessibleName(QStringLiteral("%1 %2").arg(Txt("IDS_SESSION_CLOSE"), m_rows[i].CustomerName));
    b->show();
  }
}

QRect CSessionListWnd::RowRect(int row) const {
  // Rows are 63 pixels high but start every 61, so neighbours overlap by 2 pixels. paintEvent
  // fills 2 pixels less, and RowAt tests 2 pixels less, so no point belongs to two rows.
  return QRect(0, row * kRowStep - verticalScrollBar()->value(), kRowWidth, kRowHeight);
}

int CSessionListWnd::RowAt(const QPoint& pos) const {
  for (int i = 0; i < m_rows.size(); ++i)
    if (RowRect(i).adjusted(0, 0, 0, kRowStep - kRowHeight).contains(pos)) return i;
  return -1;
}

ItemId CSessionListWnd::CurrentItem() const {
  // 0 means no item; an m_current outside the rows also gives 0.
  return m_current >= 0 && m_current < m_rows.size() ? m_rows[m_current].Id : 0;
}

void CSessionListWnd::SetCurrentRow(int row) {
  // With no rows nothing changes, and m_current stays -1.
  if (m_rows.isEmpty()) return;
  // Up from row 0 or Down past the last row stays at the ends; for example, -1 becomes 0.
  m_current = std::clamp(row, 0, int(m_rows.size()) - 1);
  const QRect r = RowRect(m_current);
  // Scrolls by just enough to bring the row's top or bottom into view; setValue keeps the value
  // inside the range.
  if (r.top() < 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + r.top());
  if (r.bottom() > viewport()->height())
    verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() - viewport()->height());
  viewport()->update();
}

void CSessionListWnd::AskCloseItem(ItemId id) {
  CMessageBox box;
  // Modal question. The ID was fixed before it opened, so rows that reload while it waits do not
  // change which item is closed. With no global data the title is empty.
  const int answer = box.MessageBoxW(g_pGlobalData ? g_pGlobalData->AppName : QString(),
                                     Txt("IDS_MSG_SELECT_SESSION_CLOSE"), skin::MB_YESNO | skin::MB_ICONQUESTION, this);
  // Stops on No, or when the list object has been destroyed meanwhile, since the QPointer then
  // reads null.
  if (answer != skin::IDYES || !m_list) return;
  // The item stays listed until its program reports its end or the alive check removes it.
  m_list->CloseItem(id);
}

void CSessionListWnd::ActivateItem(ItemId id) {
  if (!m_list) return;
  hv::session::SessionItem item;
  // Stops quietly when the ID is no longer in the list, for example when the session ended between
  // the click and this call.
  if (!m_list->Item(id, &item)) return;
  HVLOG(0, "CDlgSessionWnd::MouseEvent MouseLDBLCLK : %d, %d, %d", int(item.WindowHandle),
        int(AfxMainControl()->MainBusWindow()), 1104);
  m_list->ActivateItem(id);
}

void CSessionListWnd::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Qt::white);
  p.setPen(kText);
  // With no rows, the text's lines are drawn 30 pixels apart and centred as a block. For example,
  // two lines in a 427-high viewport start at 213 - 30 = 183.
  if (m_rows.isEmpty()) {
    const QStringList lines = Txt("IDS_MSG_NO_CONNECTED_SESSION").split(QLatin1Char('\n'));
    int y = viewport()->height() / 2 - 15 * int(lines.size());
    for (const QString& line : lines) {
      p.drawText(QRect(0, y, viewport()->width(), 30), Qt::AlignCenter, line);
      y += 30;
    }
    return;
  }
  const int shift = verticalScrollBar()->isVisible() ? 10 : 0;
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (int i = 0; i < m_rows.size(); ++i) {
    const SessionItem& item = m_rows[i];
    const QRect r = RowRect(i);
    // Skips rows that lie wholly outside the viewport.
    if (r.bottom() < 0 || r.top() > viewport()->height()) continue;
    // The current-row shade needs focus; otherwise a hovered row gets the lighter shade. Both stop
    // 2 pixels short of the overlap.
    if (i == m_current && hasFocus()) p.fillRect(r.adjusted(0, 0, 0, -2), kCurrent);
    else if (i == m_hover) p.fillRect(r.adjusted(0, 0, 0, -2), kHover);
    QPixmap icon = skin::Image(IconNumber(item.Kind));
    // Falls back to the drawn tile when the skin has no image for this number.
    if (icon.isNull()) icon = KindGlyph(item.Kind);
    p.drawPixmap(QRect(10, r.top() + 12, 40, 40), icon);
    p.setPen(kText);
    const QString name = QStringLiteral("%1 : %2").arg(Txt("IDS_CUSTOMER_INFO"), item.CustomerName);
    const QString address = QStringLiteral("%1 : %2").arg(
        Txt("IDS_IP"), item.RemoteAddress.isEmpty() ? Txt("IDS_NO_INFO2") : item.RemoteAddress);
    // Text stops 4 pixels before the first rule, which sits at 297 less the scroll-bar shift. Both
    // lines are cut with an ellipsis to that width.
    const int textRight = 297 - shift - 4;
    p.drawText(QRect(62, r.top() + 12, textRight - 62, 18), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(name, Qt::ElideRight, textRight - 62));
    p.drawText(QRect(62, r.top() + 30, textRight - 62, 18), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(address, Qt::ElideRight, textRight - 62));
    p.setPen(kRule);
    p.drawLine(297 - shift, r.top() + 14, 297 - shift, r.top() + 48);
    p.drawLine(364 - shift, r.top() + 14, 364 - shift, r.top() + 48);
    p.drawLine(0, r.top() + kRowStep - 1, viewport()->width(), r.top() + kRowStep - 1);
    p.setPen(kText);
    // now is taken once per paint, so every row's time is measured against the same moment.
    p.drawText(QRect(300 - shift, r.top() + 21, 62, 18), Qt::AlignCenter, hv::session::ElapsedText(item.StartTime, now));
  }
}

void CSessionListWnd::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking on the viewport sends moves without a button pressed. A repaint happens only
  // when the hovered row changes.
  const int row = RowAt(event->position().toPoint());
  if (row != m_hover) {
    m_hover = row;
    viewport()->update();
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

void CSessionListWnd::leaveEvent(QEvent* event) {
  m_hover = -1;
  viewport()->update();
  QAbstractScrollArea::leaveEvent(event);
}

void CSessionListWnd::mousePressEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint());
  // A press outside every row keeps the current row.
  if (row >= 0) SetCurrentRow(row);
  QAbstractScrollArea::mousePressEvent(event);
}

void CSessionListWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint());
  // Only a left double-click on a row activates its item; the event is not passed to the base
  // class.
  if (row >= 0 && event->button() == Qt::LeftButton) ActivateItem(m_rows[row].Id);
}

void CSessionListWnd::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      // With no current row, both Up and Down select row 0.
      SetCurrentRow(m_current < 0 ? 0 : m_current - 1);
      return;
    case Qt::Key_Down:
      SetCurrentRow(m_current < 0 ? 0 : m_current + 1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter and Delete do nothing when no row is current, because CurrentItem then gives 0.
      if (const ItemId id = CurrentItem()) ActivateItem(id);
      return;
    case Qt::Key_Delete:
      if (const ItemId id = CurrentItem()) AskCloseItem(id);
      return;
    default:
      // Every other key goes to the base class.
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void CSessionListWnd::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new size changes the scroll range and whether the scroll bar shows, so the buttons are
  // placed again.
  LayOut();
}

void CSessionListWnd::scrollContentsBy(int, int) {
  // The buttons are child widgets and do not move with the painted rows, so every scroll places
  // them again from the scroll value; dx and dy are not needed.
  LayOut();
  viewport()->update();
}
