/*
 * Drives the notification window: it owns a CNotifyList and a fixed set of kVisibleRows row
 * widgets, and each change to the list (Show, DeleteItem, expiry, Later, restore) ends in Refresh.
 * Refresh rebinds the rows from m_offset, then resizes, places and shows or hides the window.
 * ArmExpiry keeps one single-shot timer set to the list's earliest deadline, while a 500 ms tick
 * redraws each row's time bar. Keys go through an event filter on the buttons and an overridden
 * focus chain that scrolls the list as the focus passes its edges. While on screen, a message-bus
 * window lets another process send activation, keys and count queries.
 */
#include "skin/NotifyPopup.h"

#include "common/TextFormat.h"
#include "platform/LogSink.h"
#include "platform/MessageBus.h"
#include "platform/WindowMessages.h"
#include "skin/AlertSound.h"
#include "skin/NotifyItemWnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

// Shared by every pop-up; SetTexts replaces it, and the next Refresh or UpdateHeader uses the new
// texts.
CNotifyTexts g_texts;

// Virtual-key codes of the bus's WM_KEYDOWN, for driving the pop-up from another process.
constexpr unsigned kWmActivate = 0x0006;
constexpr unsigned kWmKeyDown = 0x0100;

// Maps the few key codes the bus may send to Qt keys; any other code gives 0, which OnBusMessage
// ignores.
int QtKeyOf(quint64 vk) {
  switch (vk) {
    case 0x09: return Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x26: return Qt::Key_Up;
    case 0x28: return Qt::Key_Down;
    default: return 0;
  }
}

}  // namespace

void CNotifyPopup::SetTexts(const CNotifyTexts& texts) { g_texts = texts; }

CNotifyPopup::CNotifyPopup(QWidget* anchor)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_anchor(anchor) {
  setObjectName(QStringLiteral("NotifyPopup"));
  setWindowTitle(QStringLiteral("NotifyPopup"));
  // Appearing must not take the keyboard from the application the agent is typing in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_StyledBackground);
  // Start of the clock that Now() reads; every deadline in m_list is measured on it.
  m_monotonic.start();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(0);
  // SetFixedSize makes the window take its layout's size hint, so adjustSize in Refresh follows
  // the contents.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  m_header = new QWidget(this);
  m_header->setObjectName(QStringLiteral("NotifyHeader"));
  m_header->setAttribute(Qt::WA_StyledBackground);
  auto* h = new QHBoxLayout(m_header);
  h->setContentsMargins(16, 6, 8, 6);
  h->setSpacing(10);
  m_headerText = new QLabel(m_header);
  m_headerText->setObjectName(QStringLiteral("NotifyHeaderText"));
  m_waitingText = new QLabel(m_header);
  m_waitingText->setObjectName(QStringLiteral("NotifyWaitingText"));
  m_waitingText->hide();
  m_later = new QPushButton(m_header);
  m_later->setObjectName(QStringLiteral("NotifyLater"));
  m_later->setProperty("role", QStringLiteral("notify-later"));
  m_later->setAutoDefault(false);
  // The filter handles Enter, Space and Escape on Later itself.
  m_later->installEventFilter(this);
  connect(m_later, &QPushButton::clicked, this, &CNotifyPopup::PutAside);
  h->addWidget(m_headerText);
  h->addWidget(m_waitingText);
  h->addStretch(1);
  h->addWidget(m_later);
  outer->addWidget(m_header);

  m_body = new QWidget(this);
  auto* body = new QHBoxLayout(m_body);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  auto* rows = new QVBoxLayout;
  rows->setSpacing(0);
  for (int i = 0; i < kVisibleRows; ++i) {
    auto* row = new CNotifyItemWnd(m_body);
    // Leaves room for the 1-pixel outer margin on each side and the 12-pixel scroll bar: 372 − 2 −
    // 12 = 358.
    row->setFixedWidth(kWidth - 2 - 12);
    for (QPushButton* b : {row->AcceptButton(), row->RejectButton()}) {
      b->installEventFilter(this);
      // 1 is accept and 0 reject, the values the clicked signal reports.
      const int button = b == row->AcceptButton() ? 1 : 0;
      // The lambda captures the row, not a notice: Answer reads whichever notice the row shows at
      // the time of the click.
      connect(b, &QPushButton::clicked, this, [this, row, button] { Answer(row, button); });
    }
    rows->addWidget(row);
    m_rows << row;
  }
  body->addLayout(rows);
  m_scroll = new QScrollBar(Qt::Vertical, m_body);
  m_scroll->setObjectName(QStringLiteral("NotifyScroll"));
  m_scroll->setFixedWidth(12);
  m_scroll->setFocusPolicy(Qt::NoFocus);
  connect(m_scroll, &QScrollBar::valueChanged, this, &CNotifyPopup::SetScrollOffset);
  body->addWidget(m_scroll);
  outer->addWidget(m_body);

  m_expiry = new QTimer(this);
  m_expiry->setSingleShot(true);
  connect(m_expiry, &QTimer::timeout, this, &CNotifyPopup::OnExpiry);
  m_tick = new QTimer(this);
  m_tick->setInterval(500);
  connect(m_tick, &QTimer::timeout, this, &CNotifyPopup::TickTimeLeft);
  // Runs once with an empty list, which stops the tick and leaves the window hidden.
  Refresh();
}

CNotifyPopup::~CNotifyPopup() = default;

qint64 CNotifyPopup::Now() const { return m_monotonic.elapsed(); }

CAlertSound& CNotifyPopup::Sound() {
  if (!m_sound) m_sound = std::make_unique<CAlertSound>();
  return *m_sound;
}

bool CNotifyPopup::Show(CNotifyData* data, int takeOver) {
  if (!data) return false;
  std::unique_ptr<CNotifyData> own;
  // With takeOver 1 the unique_ptr adopts the caller's record; otherwise only the listed fields
  // are copied into a fresh record.
  if (takeOver == 1) {
    own.reset(data);
  } else {
    own = std::make_unique<CNotifyData>();
    own->number = data->number;
    own->kind = data->kind;
    own->displayTime = data->displayTime;
    own->reserved = data->reserved;
    own->title = data->title;
    own->text = data->text;
  }
  const int number = own->number;
  const int kind = own->kind;
  // Checked before Add, which replaces a notice with the same number, so a replacement plays no
  // sound.
  const bool isNew = m_list.Find(number) == nullptr;
  // A replaced notice may be answered again.
  m_answered.remove(number);
  m_list.Add(std::move(own), Now());
  // Someone reading further down keeps their rows; the new notice waits above them.
  if (m_offset > 0 && m_list.ShownIndexOf(number) < m_offset) ++m_offset;
  Refresh();
  ArmExpiry();
  EmitWaiting();
  if (isNew && kind == CNotifyData::kCustomerRequest && m_notifySound) Sound().Play(Now());
  return true;
}

bool CNotifyPopup::DeleteItem(int number) {
  // Taken before Remove, after which the number is no longer found.
  const int index = m_list.ShownIndexOf(number);
  std::unique_ptr<CNotifyData> gone = m_list.Remove(number);
  if (!gone) return false;
  m_answered.remove(number);
  // Mirror of the bump in Show: a removal above the visible rows moves the offset back by one.
  if (index >= 0 && index < m_offset) --m_offset;
  Refresh();
  ArmExpiry();
  EmitWaiting();
  // Also reached when the last waiting notice is deleted while the window is already hidden.
  if (m_list.IsEmpty()) ScheduleClosedCheck();
  return true;
}

void CNotifyPopup::ScheduleClosedCheck() {
  if (m_closedCheckPending) return;
  m_closedCheckPending = true;
  // Deferred to the event loop so that a receiver deleting the pop-up never does it inside
  // DeleteItem; the flag folds repeated calls into one check, and the list is checked again
  // because a Show may come first.
  QTimer::singleShot(0, this, [this] {
    m_closedCheckPending = false;
    if (m_list.IsEmpty()) emit closed(this);
  });
}

void CNotifyPopup::Answer(CNotifyItemWnd* row, int button) {
  CNotifyData* data = row->Data();
  if (!data) return;
  const int number = data->number;
  // The mark goes when the notice is deleted, replaced or expires.
  if (m_answered.contains(number)) return;  // the first press is being handled
  m_answered.insert(number);
  emit clicked(data, button);  // data may be deleted from here on
}

void CNotifyPopup::ShowWaiting() {
  if (m_list.WaitingCount() == 0) return;
  m_list.RestoreWaiting(Now());
  Refresh();
  ArmExpiry();
  EmitWaiting();
}

void CNotifyPopup::PutAside() {
  if (m_list.ShownCount() == 0) return;
  m_list.MoveAllToWaiting();
  // Nothing is shown any more, so the scroll position starts over.
  m_offset = 0;
  Refresh();
  ArmExpiry();
  EmitWaiting();
}

void CNotifyPopup::Activate() {
  // With nothing shown, waiting notices come back first; if there are none either, nothing
  // happens.
  if (m_list.ShownCount() == 0) ShowWaiting();
  if (m_list.ShownCount() == 0) return;
  // Scrolling to the top puts the newest notice in the first row before it gets the focus.
  SetScrollOffset(0);
  SetOnScreen(true);
  raise();
  activateWindow();
  m_rows.first()->AcceptButton()->setFocus(Qt::ActiveWindowFocusReason);
}

void CNotifyPopup::EmitWaiting() {
  const int waiting = m_list.WaitingCount();
  UpdateHeader();
  // The header is refreshed on every call, but the signal fires only when the count changes.
  if (waiting == m_lastWaiting) return;
  m_lastWaiting = waiting;
  emit waitingCountChanged(waiting);
}

void CNotifyPopup::UpdateHeader() {
  // Hidden with nothing shown, the header keeps its texts until the next appearance: "(0)" now
  // and "(1)" then would make its label measure and shape its text again on the way to the
  // screen, the largest part of the time from a request to the window when done on every one.
  if (m_list.ShownCount() == 0) return;
  const QString header = hv::FormatText(g_texts.header, {QString::number(m_list.ShownCount())});
  m_headerText->setText(header);
  const int waiting = m_list.WaitingCount();
  const QString waitingText = waiting > 0 ? hv::FormatText(g_texts.waiting, {QString::number(waiting)}) : QString();
  m_waitingText->setText(waitingText);
  m_waitingText->setVisible(waiting > 0);
  m_later->setText(g_texts.later);
  m_later->setAccessibleName(g_texts.later);
  m_scroll->setAccessibleName(g_texts.scroll);
  m_body->setAccessibleName(g_texts.list);
  setAccessibleName(waiting > 0 ? header + QStringLiteral(", ") + waitingText : header);
}

QPoint CNotifyPopup::PlaceInWorkArea(const QRect& workArea, const QSize& size, int margin) {
  // Example: a work area at 0,0 of 1920×1040 and a 372×200 window give x = 1920 − 12 − 372 = 1536
  // and y = 1040 − 12 − 200 = 828; right() and bottom() are inclusive, hence the +1. A window
  // larger than the area is pinned to its top left.
  const int x = std::max(workArea.left(), workArea.right() + 1 - margin - size.width());
  const int y = std::max(workArea.top(), workArea.bottom() + 1 - margin - size.height());
  return {x, y};
}

void CNotifyPopup::Place() {
  QScreen* screen = nullptr;
  if (m_anchor) {
    // The screen under the anchor's centre; the anchor's own screen when the centre lies on none;
    // otherwise the primary screen.
    screen = QGuiApplication::screenAt(m_anchor->frameGeometry().center());
    if (!screen) screen = m_anchor->screen();
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  move(PlaceInWorkArea(screen->availableGeometry(), size()));
}

void CNotifyPopup::SetOnScreen(bool on) {
  // Only a real change acts, so the log line and the bus opening happen once per appearance.
  if (on == isVisible()) return;
  if (on) {
    show();
    // The steady clock's count (CLOCK_MONOTONIC, ns) lets a benchmark time the pop-up from the
    // moment a request was sent, whatever delays the log's own reader.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    hv::PlatformLog(0, QStringLiteral("CNotifyPopup : window shown (monotonic %1 ns)").arg(qint64(ns.count())));
    // The bus window is made on the first appearance; after that it is only opened and closed with
    // the window.
    if (!m_bus) {
      m_bus = std::make_unique<hv::BusWindow>(QStringLiteral("SkinNotifyPopup"), QStringLiteral("NotifyPopup"));
      m_bus->SetMessageHandler([this](hv::WindowHandle, quint32 msg, quint64 w, qint64 l) {
        return qint32(OnBusMessage(msg, w, l));
      });
    }
    if (!m_bus->IsOpen() && !m_bus->Open()) hv::PlatformLog(3, QStringLiteral("CNotifyPopup : no bus window"));
  } else {
    hide();
    if (m_bus) m_bus->Close();
  }
}

void CNotifyPopup::SetScrollOffset(int offset) {
  // Example: 5 shown gives a maximum offset of 2; any value outside 0..2 is clamped.
  const int max = std::max(0, m_list.ShownCount() - kVisibleRows);
  offset = std::clamp(offset, 0, max);
  if (offset == m_offset) return;
  m_offset = offset;
  Refresh();
}

CNotifyItemWnd* CNotifyPopup::RowOf(QObject* o) const {
  for (CNotifyItemWnd* row : m_rows)
    if (o == row->AcceptButton() || o == row->RejectButton() || o == row) return row;
  return nullptr;
}

QList<CNotifyItemWnd*> CNotifyPopup::Rows() const {
  QList<CNotifyItemWnd*> shown;
  for (CNotifyItemWnd* row : m_rows)
    if (row->Data()) shown << row;
  return shown;
}

void CNotifyPopup::Refresh() {
  const int shown = m_list.ShownCount();
  // A removal can leave the offset past the end, so it is clamped before the rows are bound.
  m_offset = std::clamp(m_offset, 0, std::max(0, shown - kVisibleRows));

  // Keep the keyboard on the notice it was on, wherever that notice's row is now.
  QWidget* focus = focusWidget();
  CNotifyItemWnd* focusRow = RowOf(focus);
  const int focusNumber = focusRow && focusRow->Data() ? focusRow->Data()->number : -1;
  const bool focusAccept = focusRow && focus == focusRow->AcceptButton();
  // The focused notice, button and row slot are noted before the rows are rebound below, which
  // changes what each row shows.
  const int focusPlace = focusRow ? int(m_rows.indexOf(focusRow)) : -1;

  for (int i = 0; i < kVisibleRows; ++i) m_rows[i]->Bind(m_list.ShownAt(m_offset + i), g_texts.accept, g_texts.reject);
  {
    // Blocked so the scroll bar's valueChanged does not call SetScrollOffset, and through it
    // Refresh, again.
    const QSignalBlocker block(m_scroll);
    m_scroll->setRange(0, std::max(0, shown - kVisibleRows));
    m_scroll->setPageStep(kVisibleRows);
    m_scroll->setValue(m_offset);
  }
  m_scroll->setVisible(shown > kVisibleRows);
  UpdateHeader();
  TickTimeLeft();

  // With nothing shown the window hides without sizing or placing.
  if (shown == 0) {
    m_tick->stop();
    SetOnScreen(false);
    return;
  }
  // Sizing comes first, since Place works from size().
  adjustSize();
  Place();
  SetOnScreen(true);
  if (!m_tick->isActive()) m_tick->start();

  if (focusRow) {
    // Example: the focused notice is at list index 4 with m_offset 2, so it now sits in row 2; if
    // it is gone, index is -1.
    const int index = focusNumber >= 0 ? m_list.ShownIndexOf(focusNumber) - m_offset : -1;
    CNotifyItemWnd* target = nullptr;
    if (index >= 0 && index < kVisibleRows) {
      target = m_rows[index];
    } else {
      // Its notice went away: the keyboard moves to the notice that took its place.
      const int visible = std::min(kVisibleRows, shown - m_offset);
      // The same slot, clamped to the rows in use: focus that was on row 2 with only two notices
      // left goes to row 1.
      target = m_rows[std::clamp(focusPlace, 0, visible - 1)];
    }
    // The kind of button is kept: accept stays on accept, reject on reject.
    QPushButton* b = focusAccept ? target->AcceptButton() : target->RejectButton();
    if (b != focus) b->setFocus(Qt::OtherFocusReason);
  }
}

void CNotifyPopup::ArmExpiry() {
  const qint64 next = m_list.NextDeadline();
  if (next == CNotifyList::kNoDeadline) {
    m_expiry->stop();
    return;
  }
  // The delay is never negative, so an overdue deadline fires at once, and at most the longest
  // display time, so it fits an int.
  m_expiry->start(int(std::clamp<qint64>(next - Now(), 0, CNotifyList::kMaxDisplayTimeMs)));
}

void CNotifyPopup::OnExpiry() {
  // Every notice due by now leaves in one call; the timer is re-armed for the next deadline even
  // when none left.
  const QList<int> moved = m_list.Expire(Now());
  if (!moved.isEmpty()) {
    // A waiting notice can be answered again once it is restored.
    for (int number : moved) m_answered.remove(number);
    Refresh();
    EmitWaiting();
  }
  ArmExpiry();
}

void CNotifyPopup::TickTimeLeft() {
  const qint64 now = Now();
  for (CNotifyItemWnd* row : m_rows) {
    CNotifyData* d = row->Data();
    if (!d) continue;
    const qint64 deadline = m_list.DeadlineOf(d->number);
    // The same cap as in CNotifyList::Show, so the share matches the real deadline; 2,500 ms left
    // of 10,000 gives 0.25. No deadline or no display time draws no bar.
    const int total = std::min(d->displayTime, CNotifyList::kMaxDisplayTimeMs);
    row->SetTimeLeft(deadline == CNotifyList::kNoDeadline || total <= 0 ? -1 : qreal(deadline - now) / total);
  }
}

void CNotifyPopup::MoveFocus(int rowDelta, bool accept) {
  CNotifyItemWnd* row = RowOf(focusWidget());
  if (!row || !row->Data()) return;
  // The target is a list index. Example: m_offset 0, focus on row 2, Down gives target 3; with 5
  // shown the offset becomes 1 and the focus goes to row 2, which now shows index 3.
  const int target = m_offset + int(m_rows.indexOf(row)) + rowDelta;
  if (target < 0 || target >= m_list.ShownCount()) return;
  if (target < m_offset) SetScrollOffset(target);
  if (target >= m_offset + kVisibleRows) SetScrollOffset(target - kVisibleRows + 1);
  CNotifyItemWnd* to = m_rows[target - m_offset];
  (accept ? to->AcceptButton() : to->RejectButton())->setFocus(Qt::TabFocusReason);
}

// Accept then reject of each bound row, top to bottom, then Later.
QList<QWidget*> CNotifyPopup::FocusChain() const {
  QList<QWidget*> chain;
  for (CNotifyItemWnd* row : m_rows)
    if (row->Data()) chain << row->AcceptButton() << row->RejectButton();
  chain << m_later;
  return chain;
}

bool CNotifyPopup::focusNextPrevChild(bool next) {
  const QList<QWidget*> chain = FocusChain();
  QWidget* current = focusWidget();
  // i is -1 when the focus is outside the chain; going forward then lands on chain[0].
  const int i = int(chain.indexOf(current));
  const int visible = std::min(kVisibleRows, m_list.ShownCount() - m_offset);
  const int maxOffset = std::max(0, m_list.ShownCount() - kVisibleRows);
  QWidget* to = nullptr;
  if (next) {
    // Tab from the last row's reject button scrolls by one notice while more lie below, instead of
    // leaving the rows.
    if (visible > 0 && current == m_rows[visible - 1]->RejectButton() && m_offset < maxOffset) {
      SetScrollOffset(m_offset + 1);  // the next notice scrolls into the last row
      to = m_rows[visible - 1]->AcceptButton();
    } else if (current == m_later && m_offset > 0) {
      SetScrollOffset(0);
      to = m_rows[0]->AcceptButton();
    } else {
      to = chain[(i + 1) % chain.size()];
    }
  } else {
    // Shift+Tab from the first row's accept button scrolls up by one notice.
    if (visible > 0 && current == m_rows[0]->AcceptButton() && m_offset > 0) {
      SetScrollOffset(m_offset - 1);
      to = m_rows[0]->RejectButton();
    } else if (i == 0 || i < 0) {
      to = m_later;
    } else if (current == m_later && m_offset < maxOffset) {
      SetScrollOffset(maxOffset);
      to = m_rows[std::min(kVisibleRows, m_list.ShownCount()) - 1]->RejectButton();
    } else {
      to = chain[i - 1];
    }
  }
  if (to) to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  // Always true, so Tab and Shift+Tab never move the focus out of the pop-up.
  return true;
}

bool CNotifyPopup::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == m_later) {
    if (type == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      const int k = key->key();
      // Escape on Later puts everything aside as well.
      if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space || k == Qt::Key_Escape) {
        if (!key->isAutoRepeat()) PutAside();
        return true;
      }
    }
    return QWidget::eventFilter(watched, event);
  }
  CNotifyItemWnd* row = RowOf(watched);
  if (!row) return QWidget::eventFilter(watched, event);
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    // The list changed under the pointer a moment ago: the press was aimed at another notice.
    if (row->BoundForMs() < m_clickGuardMs) return true;
  } else if (type == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The key answers with the focused button's choice: accept from accept, reject from reject.
    const bool accept = watched == row->AcceptButton();
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        // A held key must not answer the notice that moves into this row next.
        if (!key->isAutoRepeat()) Answer(row, accept ? 1 : 0);
        return true;
      case Qt::Key_Escape:
        // Escape always rejects, whichever button has the focus.
        if (!key->isAutoRepeat()) Answer(row, 0);
        return true;
      case Qt::Key_Up: MoveFocus(-1, accept); return true;
      case Qt::Key_Down: MoveFocus(1, accept); return true;
      default: break;
    }
  } else if (type == QEvent::KeyRelease) {
    const int k = static_cast<QKeyEvent*>(event)->key();
    // Space already acted on press; its release is eaten too, so the button's own Space handling
    // never sees it.
    if (k == Qt::Key_Space) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CNotifyPopup::keyPressEvent(QKeyEvent* event) {
  // Escape that no button filter took puts every notice aside.
  if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
    PutAside();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CNotifyPopup::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120 units; scrolling up lowers the offset toward the newest notice. A delta
  // under one notch rounds to 0 and does nothing.
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) SetScrollOffset(m_offset - steps);
  event->accept();
}

void CNotifyPopup::closeEvent(QCloseEvent* event) {
  // Closed by the desktop (a window-manager close): nothing is answered, everything waits. The
  // program's own close (its quit closes every window) goes through.
  if (!event->spontaneous()) {
    QWidget::closeEvent(event);
    return;
  }
  // Ignoring keeps the window from closing; PutAside then hides it with every notice waiting.
  event->ignore();
  PutAside();
}

// The returned value becomes the reply on the bus.
intptr_t CNotifyPopup::OnBusMessage(quint32 msg, quint64 wParam, qint64 lParam) {
  switch (msg) {
    case kWmActivate:
      Activate();
      return 1;
    case kWmKeyDown: {
      const int key = QtKeyOf(wParam);
      if (key == 0) return 0;
      // Activation may arrive later than the next key: keep the focus the keys have moved.
      if (!focusWidget() || (!RowOf(focusWidget()) && focusWidget() != m_later)) {
        // Focus outside the rows and Later means the pop-up has not been activated yet.
        Activate();
      } else if (!isActiveWindow()) {
        raise();
        activateWindow();
      }
      QWidget* target = focusWidget();
      if (!target) target = this;
      // Bit 0 of lParam sets Shift, so Tab can arrive as Shift+Tab.
      QKeyEvent press(QEvent::KeyPress, key, (lParam & 1) ? Qt::ShiftModifier : Qt::NoModifier);
      // Sent to the focus widget so the event filter and the focus chain act on it as on a real
      // key.
      QCoreApplication::sendEvent(target, &press);
      return 1;
    }
    // Count queries answer with the current counts as the return value.
    case hv::WM_USER + 1: return m_list.ShownCount();
    case hv::WM_USER + 2: return m_list.WaitingCount();
    default: return 0;
  }
}
