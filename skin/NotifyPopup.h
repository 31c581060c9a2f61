#pragma once

#include "skin/NotifyData.h"
#include "skin/NotifyList.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class CAlertSound;
class CNotifyItemWnd;
class QLabel;
class QPushButton;
class QScrollBar;
class QTimer;
namespace hv {
class BusWindow;
}

// The notification pop-up: the customer requests (kind 0), session share requests (kind 1) and
// session transfer requests (kind 2) that wait for the agent's answer, in one small top-most tool
// window at the bottom right of the work area of the screen the console is on. Newest on top;
// beyond three notices the list scrolls (only the rows on screen exist as widgets, so adding a
// notice costs the same with 300 pending as with one).
//
// Window name "NotifyPopup": the object name, the window title and the title of its message-bus
// window, which is open while the pop-up is on screen (hv::FindWindow({}, "NotifyPopup")).
//
// Use by the main window (the owner):
//
//   m_popup = new CNotifyPopup(this);                      // on the first notice
//   connect(m_popup, &CNotifyPopup::clicked, this, [this](CNotifyData* d, int button) {
//     const int number = d->number;                        // WM_NOTIFY_CLICK
//     control->NotifyPopUpClick(number, button);           // d may be gone after this
//     m_popup->DeleteItem(number);
//   });
//   connect(m_popup, &CNotifyPopup::closed, ...);          // WM_NOTIFY_CLOSED
//   connect(m_popup, &CNotifyPopup::waitingCountChanged, ...);  // tray tooltip, waiting tab
//   m_popup->Show(MakeCustomerNotice(number, name, lookup).release(), 1);
//   m_popup->DeleteItem(number);                           // WM_NOTIFY_REMOVE
//   m_popup->Activate();                                   // tray click or shortcut
//
// Appearing never takes the keyboard from the application the agent works in; Activate() gives
// the pop-up the focus on the newest notice's accept button. Then Tab and Shift+Tab go through
// the buttons (scrolling the list), Up and Down go to the previous or next notice, Enter or Space
// presses the focused button, Escape rejects the focused notice (or, on "Later", puts every
// notice aside).
//
// A notice whose display time runs out leaves the screen but is not lost: it waits, counted by
// WaitingCount() and waitingCountChanged, until the owner deletes it or ShowWaiting() brings the
// waiting notices back. "Later" puts every shown notice aside the same way. The pop-up hides while
// nothing is shown; it reports closed only when it holds no notice at all, shown or waiting.
class CNotifyPopup : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool NotifySound READ NotifySound WRITE SetNotifySound)

 public:
  static constexpr int kVisibleRows = 3;
  static constexpr int kWidth = 372;
  static constexpr int kScreenMargin = 12;
  // A mouse press on a row that got another notice less than this long ago is dropped: the list
  // moved under the pointer, and the press was meant for what was there before.
  static constexpr int kClickGuardMs = 400;

  // anchor: the console's main window; the pop-up goes to the screen it is on. It is not the
  // pop-up's parent, so the pop-up still shows while the main window is hidden in the tray.
  explicit CNotifyPopup(QWidget* anchor = nullptr);
  ~CNotifyPopup() override;

  // Texts of the buttons and the header, for every pop-up (see CNotifyTexts).
  static void SetTexts(const CNotifyTexts& texts);

  // Shows a notice. takeOver 1: the pop-up owns the record from now on; otherwise it copies the
  // record's fields (not its owned objects) and the caller keeps it. A notice with the same number
  // is replaced. False for a null record.
  bool Show(CNotifyData* data, int takeOver);
  // Removes a notice, shown or waiting, and frees its record. False when the number is unknown.
  bool DeleteItem(int number);

  // Brings the keyboard to the pop-up (showing waiting notices when nothing is shown).
  void Activate();
  // Puts the waiting notices back on screen with a fresh display time.
  void ShowWaiting();
  // Puts every shown notice aside ("Later"); they wait.
  void PutAside();

  int ShownCount() const { return m_list.ShownCount(); }
  int WaitingCount() const { return m_list.WaitingCount(); }
  const CNotifyList& List() const { return m_list; }

  // Sound an alert on a new customer request (the "NotifySound" setting, on by default).
  bool NotifySound() const { return m_notifySound; }
  void SetNotifySound(bool on) { m_notifySound = on; }

  void SetAnchor(QWidget* anchor) { m_anchor = anchor; }
  // Where a window of this size goes in a work area: its bottom right corner, margin inside.
  static QPoint PlaceInWorkArea(const QRect& workArea, const QSize& size, int margin = kScreenMargin);

  // The rows on screen, top first (tests and accessibility checks).
  QList<CNotifyItemWnd*> Rows() const;
  QPushButton* LaterButton() const { return m_later; }
  int ScrollOffset() const { return m_offset; }
  void SetScrollOffset(int offset);

  // Test seams: the misclick guard, the alert sound.
  void SetClickGuardForTesting(int ms) { m_clickGuardMs = ms; }
  CAlertSound& Sound();

 signals:
  // WM_NOTIFY_CLICK: a button of the notice was pressed; button 0 reject or cancel, 1 accept. The
  // record stays the pop-up's; the receiver may DeleteItem it, but must not delete the pop-up
  // itself here (deleteLater is fine).
  void clicked(CNotifyData* record, int button);
  // WM_NOTIFY_CLOSED: the pop-up holds no notice any more and has hidden. Emitted from the event
  // loop, never from inside Show or DeleteItem, so the receiver may delete the pop-up.
  void closed(CNotifyPopup* popup);
  // The count of notices whose time ran out (or that were put aside) and are not answered yet.
  void waitingCountChanged(int count);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  qint64 Now() const;
  void Answer(CNotifyItemWnd* row, int button);
  // Re-binds the rows to the list, sizes and places the window, shows or hides it.
  void Refresh();
  void ArmExpiry();
  void OnExpiry();
  void TickTimeLeft();
  void UpdateHeader();
  void EmitWaiting();
  void Place();
  void SetOnScreen(bool on);
  void ScheduleClosedCheck();
  void MoveFocus(int rowDelta, bool accept);
  CNotifyItemWnd* RowOf(QObject* o) const;
  QList<QWidget*> FocusChain() const;
  intptr_t OnBusMessage(quint32 msg, quint64 wParam, qint64 lParam);

  CNotifyList m_list;
  QPointer<QWidget> m_anchor;
  QWidget* m_header;
  QLabel* m_headerText;
  QLabel* m_waitingText;
  QPushButton* m_later;
  QWidget* m_body;
  QScrollBar* m_scroll;
  QList<CNotifyItemWnd*> m_rows;
  QTimer* m_expiry;
  QTimer* m_tick;
  int m_offset = 0;
  int m_lastWaiting = 0;
  bool m_notifySound = true;
  bool m_closedCheckPending = false;
  int m_clickGuardMs = kClickGuardMs;
  QSet<int> m_answered;  // clicked, not yet deleted: a second click is not reported
  QElapsedTimer m_monotonic;
  std::unique_ptr<CAlertSound> m_sound;
  std::unique_ptr<hv::BusWindow> m_bus;
};
