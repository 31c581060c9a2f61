#include "skin/NotifyPopup.h"

#include "platform/MessageBus.h"
#include "platform/WindowMessages.h"
#include "skin/AlertSound.h"
#include "skin/NotifyItemWnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

CNotifyData* Notice(int number, int kind, const QString& who, int displayTime = 30000) {
  auto* d = new CNotifyData;
  d->number = number;
  d->kind = kind;
  d->displayTime = displayTime;
  static const char* const titles[] = {"Support request", "Session sharing request", "Session transfer request"};
  d->title = QString::fromLatin1(titles[kind]);
  d->text = who + QStringLiteral(" needs you");
  return d;
}

// A pop-up wired as the main window wires it: a click answers the notice and deletes it.
struct Fixture {
  CNotifyPopup popup;
  QList<std::pair<int, int>> answers;  // number, button
  int closed = 0;
  QList<int> waiting;
  bool deleteOnClick = true;

  Fixture() {
    popup.SetClickGuardForTesting(0);
    popup.SetNotifySound(false);
    QObject::connect(&popup, &CNotifyPopup::clicked, [this](CNotifyData* d, int button) {
      const int number = d->number;
      answers << std::make_pair(number, button);
      if (deleteOnClick) popup.DeleteItem(number);
    });
    QObject::connect(&popup, &CNotifyPopup::closed, [this](CNotifyPopup* p) {
      EXPECT_EQ(p, &popup);
      ++closed;
    });
    QObject::connect(&popup, &CNotifyPopup::waitingCountChanged, [this](int n) { waiting << n; });
  }
  CNotifyItemWnd* Row(int i) const { return popup.Rows().value(i); }
  int NumberAt(int i) const { return Row(i) && Row(i)->Data() ? Row(i)->Data()->number : -1; }
  QWidget* Focus() const { return QApplication::focusWidget(); }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent e(QEvent::KeyPress, key, mods, QString(), autoRepeat);
    QApplication::sendEvent(Focus() ? Focus() : &popup, &e);
  }
  void ActivateAndWait() {
    popup.Activate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popup));
  }
};

}  // namespace

TEST(NotifyPopup, WindowNameTopMostToolWindowFoundOnTheBusWhileShown) {
  Fixture f;
  EXPECT_EQ(f.popup.objectName(), QStringLiteral("NotifyPopup"));
  EXPECT_EQ(f.popup.windowTitle(), QStringLiteral("NotifyPopup"));
  EXPECT_TRUE(f.popup.windowFlags().testFlag(Qt::Tool));
  EXPECT_TRUE(f.popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(f.popup.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(f.popup.isVisible());
  EXPECT_EQ(hv::FindWindow({}, QStringLiteral("NotifyPopup")), 0u);

  // (Whether showing takes the keyboard is the window system's part; the offscreen platform
  // activates every window it shows, so only the attribute is checked here.)
  EXPECT_TRUE(f.popup.Show(Notice(1, 0, QStringLiteral("Kim")), 1));
  EXPECT_TRUE(f.popup.isVisible());
  const hv::WindowHandle h = hv::FindWindow({}, QStringLiteral("NotifyPopup"));
  ASSERT_NE(h, 0u);
  // Another process can count the notices and drive the keyboard through the bus window.
  EXPECT_EQ(hv::SendBusMessage(h, 0, hv::WM_USER + 1, 0, 0, 3000).result, 1);

  // The last notice gone: hidden, off the bus, and closed reported once from the event loop.
  EXPECT_TRUE(f.popup.DeleteItem(1));
  EXPECT_FALSE(f.popup.DeleteItem(1));
  EXPECT_FALSE(f.popup.isVisible());
  EXPECT_EQ(f.closed, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.closed == 1; }, 2000));
  EXPECT_EQ(hv::FindWindow({}, QStringLiteral("NotifyPopup")), 0u);

  // A notice that arrives before the loop runs keeps the pop-up open.
  f.popup.Show(Notice(2, 0, QStringLiteral("Lee")), 1);
  f.popup.DeleteItem(2);
  f.popup.Show(Notice(3, 0, QStringLiteral("Lee")), 1);
  QTest::qWait(30);
  EXPECT_EQ(f.closed, 1);
  EXPECT_FALSE(f.popup.Show(nullptr, 1));

  // Keyboard from outside through the bus window: activate (focus on the newest Accept), Tab to
  // Decline, Enter declines notice 3.
  const hv::WindowHandle again = hv::FindWindow({}, QStringLiteral("NotifyPopup"));
  ASSERT_NE(again, 0u);
  EXPECT_EQ(hv::SendBusMessage(again, 0, 0x0006, 0, 0, 3000).result, 1);
  EXPECT_EQ(hv::SendBusMessage(again, 0, 0x0100, 0x09, 0, 3000).result, 1);
  EXPECT_EQ(hv::SendBusMessage(again, 0, 0x0100, 0x0D, 0, 3000).result, 1);
  EXPECT_EQ(f.answers, (QList<std::pair<int, int>>{{3, 0}}));
}

TEST(NotifyPopup, SeveralNoticesNewestOnTopScrollBeyondThree) {
  Fixture f;
  f.popup.Show(Notice(1, 0, QStringLiteral("Kim")), 1);
  f.popup.Show(Notice(2, 1, QStringLiteral("Lee")), 1);
  f.popup.Show(Notice(3, 2, QStringLiteral("Park")), 1);
  ASSERT_EQ(f.popup.Rows().size(), 3);
  EXPECT_EQ(f.NumberAt(0), 3);
  EXPECT_EQ(f.NumberAt(2), 1);
  auto* scroll = f.popup.findChild<QScrollBar*>(QStringLiteral("NotifyScroll"));
  EXPECT_FALSE(scroll->isVisibleTo(&f.popup));
  const int threeHigh = f.popup.height();

  f.popup.Show(Notice(4, 0, QStringLiteral("Choi")), 1);
  f.popup.Show(Notice(5, 0, QStringLiteral("Jung")), 1);
  EXPECT_EQ(f.popup.ShownCount(), 5);
  EXPECT_EQ(f.popup.Rows().size(), 3);
  EXPECT_EQ(f.popup.height(), threeHigh);  // a longer list scrolls; the window does not grow
  EXPECT_TRUE(scroll->isVisibleTo(&f.popup));
  scroll->setValue(2);
  EXPECT_EQ(f.NumberAt(0), 3);
  EXPECT_EQ(f.NumberAt(2), 1);
  // Scrolled down, a new notice goes above without moving the rows the agent reads.
  f.popup.Show(Notice(6, 0, QStringLiteral("Han")), 1);
  EXPECT_EQ(f.NumberAt(0), 3);
  EXPECT_EQ(f.popup.ScrollOffset(), 3);

  // The same number again replaces its notice; deleting one in view closes the gap.
  f.popup.Show(Notice(2, 1, QStringLiteral("Lee again")), 1);
  EXPECT_EQ(f.popup.ShownCount(), 6);
  EXPECT_TRUE(f.popup.Rows()[1]->accessibleName().contains(QStringLiteral("Lee again")));
  EXPECT_TRUE(f.popup.DeleteItem(2));  // 6 5 4 3 1: the view stays full, at the end of the list
  EXPECT_EQ(f.NumberAt(1), 3);
  EXPECT_EQ(f.NumberAt(2), 1);

  // A copy when the caller keeps its record.
  CNotifyData mine;
  mine.number = 40;
  mine.title = QStringLiteral("Support request");
  mine.text = QStringLiteral("kept");
  EXPECT_TRUE(f.popup.Show(&mine, 0));
  EXPECT_NE(f.popup.List().Find(40), &mine);
  EXPECT_EQ(f.popup.List().Find(40)->text, QStringLiteral("kept"));
}

TEST(NotifyPopup, MouseClickReportsTheRecordAndButtonOnce) {
  Fixture f;
  f.popup.Show(Notice(1, 0, QStringLiteral("Kim")), 1);
  f.popup.Show(Notice(2, 2, QStringLiteral("Lee")), 1);
  QTest::mouseClick(f.Row(1)->AcceptButton(), Qt::LeftButton);  // notice 1
  QTest::mouseClick(f.Row(0)->RejectButton(), Qt::LeftButton);  // notice 2
  EXPECT_EQ(f.answers, (QList<std::pair<int, int>>{{1, 1}, {2, 0}}));

  // An owner that answers later: a second press on the same notice is not reported again.
  f.deleteOnClick = false;
  f.popup.Show(Notice(3, 0, QStringLiteral("Park")), 1);
  QTest::mouseClick(f.Row(0)->AcceptButton(), Qt::LeftButton);
  QTest::mouseClick(f.Row(0)->RejectButton(), Qt::LeftButton);
  EXPECT_EQ(f.answers.size(), 3);
}

TEST(NotifyPopup, PressOnARowThatJustChangedNoticeIsDropped) {
  Fixture f;
  f.popup.SetClickGuardForTesting(CNotifyPopup::kClickGuardMs);
  f.popup.Show(Notice(1, 0, QStringLiteral("Kim")), 1);
  QTest::qWait(CNotifyPopup::kClickGuardMs + 50);
  QPushButton* top = f.Row(0)->AcceptButton();
  QTest::mousePress(top, Qt::LeftButton);
  f.popup.Show(Notice(2, 0, QStringLiteral("Lee")), 1);  // moves into the top row mid-click
  QTest::mouseRelease(top, Qt::LeftButton);
  QTest::mouseClick(top, Qt::LeftButton);  // aimed at notice 1 a moment ago
  EXPECT_TRUE(f.answers.isEmpty());
  QTest::qWait(CNotifyPopup::kClickGuardMs + 50);
  QTest::mouseClick(top, Qt::LeftButton);
  EXPECT_EQ(f.answers, (QList<std::pair<int, int>>{{2, 1}}));
}

TEST(NotifyPopup, KeyboardOnlyAcceptAndReject) {
  Fixture f;
  for (int n = 1; n <= 5; ++n) f.popup.Show(Notice(n, n % 3, QStringLiteral("C%1").arg(n)), 1);
  f.ActivateAndWait();
  EXPECT_EQ(f.Focus(), f.Row(0)->AcceptButton());  // the newest notice's accept button

  // Tab to the next notice's accept button, Enter accepts that notice.
  f.Key(Qt::Key_Tab);
  EXPECT_EQ(f.Focus(), f.Row(0)->RejectButton());
  f.Key(Qt::Key_Tab);
  EXPECT_EQ(f.Focus(), f.Row(1)->AcceptButton());
  f.Key(Qt::Key_Return);
  EXPECT_EQ(f.answers, (QList<std::pair<int, int>>{{4, 1}}));
  // The keyboard stays in place, on the notice that moved up into the row.
  EXPECT_EQ(f.Focus(), f.Row(1)->AcceptButton());
  EXPECT_EQ(f.NumberAt(1), 3);
  f.Key(Qt::Key_Return, Qt::NoModifier, true);  // a held key answers nothing more
  EXPECT_EQ(f.answers.size(), 1);

  // Escape rejects the focused notice.
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.answers.last(), std::make_pair(3, 0));

  // Tab goes on past the third row: the list scrolls to the oldest notice.
  f.popup.Show(Notice(6, 0, QStringLiteral("C6")), 1);
  f.popup.Show(Notice(7, 0, QStringLiteral("C7")), 1);  // 7 6 5 2 1
  f.popup.Activate();
  for (int i = 0; i < 9; ++i) f.Key(Qt::Key_Tab);  // two buttons per notice
  EXPECT_EQ(f.Focus(), f.Row(2)->RejectButton());
  EXPECT_EQ(f.NumberAt(2), 1);
  f.Key(Qt::Key_Space);
  EXPECT_EQ(f.answers.last(), std::make_pair(1, 0));
  // Shift+Tab from the top row goes back up the list, and Up/Down move between notices.
  f.popup.Activate();
  f.Key(Qt::Key_Down);
  f.Key(Qt::Key_Down);
  f.Key(Qt::Key_Down);
  EXPECT_EQ(f.Row(2)->Data()->number, 2);
  EXPECT_EQ(f.Focus(), f.Row(2)->AcceptButton());
  f.Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(f.Focus(), f.Row(1)->RejectButton());

  // Escape on "Later" answers nothing and puts every notice aside.
  f.popup.LaterButton()->setFocus();
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.answers.size(), 3);
  EXPECT_EQ(f.popup.ShownCount(), 0);
  EXPECT_EQ(f.popup.WaitingCount(), 4);
  EXPECT_FALSE(f.popup.isVisible());
}

TEST(NotifyPopup, TimedOutNoticeWaitsAndIsCounted) {
  Fixture f;
  f.popup.Show(Notice(1, 0, QStringLiteral("Kim"), 60), 1);
  f.popup.Show(Notice(2, 2, QStringLiteral("Lee"), 0), 1);  // until answered
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.popup.WaitingCount() == 1; }, 3000));
  EXPECT_EQ(f.popup.ShownCount(), 1);
  EXPECT_EQ(f.waiting, QList<int>({1}));
  EXPECT_TRUE(f.popup.accessibleName().contains(QStringLiteral("1 waiting")));

  // The last shown notice answered: hidden, but not closed while one waits.
  QTest::mouseClick(f.Row(0)->AcceptButton(), Qt::LeftButton);
  EXPECT_FALSE(f.popup.isVisible());
  QTest::qWait(30);
  EXPECT_EQ(f.closed, 0);

  // Brought back (the tray), then deleted by its owner (withdrawn): nothing left, closed.
  f.popup.ShowWaiting();
  EXPECT_EQ(f.NumberAt(0), 1);
  EXPECT_TRUE(f.popup.isVisible());
  EXPECT_EQ(f.waiting, QList<int>({1, 0}));
  f.popup.PutAside();
  EXPECT_EQ(f.waiting, QList<int>({1, 0, 1}));
  EXPECT_TRUE(f.popup.DeleteItem(1));  // a waiting notice is deleted by number too
  EXPECT_EQ(f.waiting, QList<int>({1, 0, 1, 0}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.closed == 1; }, 2000));
}

TEST(NotifyPopup, AccessibleNamesOnEveryControlAndNotice) {
  Fixture f;
  f.popup.Show(Notice(1, 0, QStringLiteral("Kim Minsu")), 1);
  f.popup.Show(Notice(2, 2, QStringLiteral("agent7")), 1);
  CNotifyItemWnd* transfer = f.Row(0);
  EXPECT_EQ(transfer->accessibleName(), QStringLiteral("Session transfer request: agent7 needs you"));
  EXPECT_TRUE(transfer->AcceptButton()->accessibleName().startsWith(transfer->AcceptButton()->text()));
  EXPECT_TRUE(transfer->AcceptButton()->accessibleName().contains(QStringLiteral("agent7")));
  EXPECT_TRUE(f.Row(1)->RejectButton()->accessibleName().contains(QStringLiteral("Support request: Kim Minsu")));
  EXPECT_FALSE(f.popup.LaterButton()->accessibleName().isEmpty());
  EXPECT_FALSE(f.popup.findChild<QScrollBar*>()->accessibleName().isEmpty());
  EXPECT_EQ(f.popup.accessibleName(), QStringLiteral("Requests (2)"));
  for (QPushButton* b : f.popup.findChildren<QPushButton*>()) {
    if (!b->isVisibleTo(&f.popup)) continue;
    EXPECT_FALSE(b->accessibleName().isEmpty()) << qPrintable(b->objectName());
  }
}

TEST(NotifyPopup, PlacedAtTheBottomRightOfTheWorkArea) {
  struct Case {
    QRect area;
    QSize size;
    QPoint expected;
  };
  const Case cases[] = {
      {QRect(0, 0, 1920, 1040), QSize(372, 300), QPoint(1920 - 12 - 372, 1040 - 12 - 300)},
      {QRect(1920, 0, 1280, 1024), QSize(372, 300), QPoint(1920 + 1280 - 12 - 372, 1024 - 12 - 300)},
      {QRect(0, 30, 300, 200), QSize(372, 300), QPoint(0, 30)},  // too small: the top left corner
  };
  for (const Case& c : cases) EXPECT_EQ(CNotifyPopup::PlaceInWorkArea(c.area, c.size), c.expected);

  Fixture f;
  f.popup.Show(Notice(1, 0, QStringLiteral("Kim")), 1);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(f.popup.geometry().bottomRight(), area.bottomRight() - QPoint(12, 12));
}

TEST(NotifyPopup, AlertSoundsForNewCustomerRequestsOnlyWhenOn) {
  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("n.wav"));
  QFile(wav).open(QIODevice::WriteOnly);
  Fixture f;
  int plays = 0;
  f.popup.Sound().SetFileForTesting(wav);
  f.popup.Sound().SetPlayersForTesting({QStringLiteral("/bin/true")});
  f.popup.Sound().SetRunnerForTesting([&](const QString&, const QStringList&) { return ++plays > 0; });
  EXPECT_TRUE(f.popup.NotifySound() == false);  // the fixture turned it off
  f.popup.Show(Notice(1, 0, QStringLiteral("Kim")), 1);
  EXPECT_EQ(plays, 0);
  f.popup.SetNotifySound(true);
  f.popup.Show(Notice(2, 2, QStringLiteral("Lee")), 1);  // a transfer: no sound
  EXPECT_EQ(plays, 0);
  f.popup.Show(Notice(3, 0, QStringLiteral("Park")), 1);
  EXPECT_EQ(plays, 1);
  EXPECT_TRUE(CNotifyPopup().NotifySound());  // on by default
}
