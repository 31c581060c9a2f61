/*
 * Exercises CSessionListWnd over a real SessionList. The fixture replaces the list's sender with a
 * lambda that records each window and message pair, so the tests check what the window asks
 * sessions to do without sending anything. Rows are found through their close buttons by vertical
 * position, and confirmation questions are answered through the message box's test hook, which
 * TearDown clears after each test.
 */
#include "agent/session/SessionList.h"
#include "agent/startup/SessionListWnd.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace hv::session;

namespace {

class SessionListWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.SetSender([this](Window w, uint32_t id) { sent.emplace_back(w, id); });
  }
  void TearDown() override { CMessageBox::SetAnswererForTesting({}); }
  void Settle() { QCoreApplication::processEvents(); }
  // Finds a row's visible close button by position: rows are kRowStep apart and the button sits 18
  // pixels below the row top, so with a step of 40 row 1's button would be at y 58. Returns null
  // when no visible button is at that height.
  QToolButton* CloseButton(int row) {
    const auto buttons = wnd.viewport()->findChildren<QToolButton*>(u"SessionCloseButton"_s);
    for (QToolButton* b : buttons)
      if (b->isVisible() && b->y() == row * CSessionListWnd::kRowStep + 18) return b;
    return nullptr;
  }
  SessionList list;
  CSessionListWnd wnd{&list};
  std::vector<std::pair<Window, uint32_t>> sent;
};

TEST_F(SessionListWndTest, ShowsVisibleItemsWithSizesAndIcons) {
  wnd.resize(CSessionListWnd::kWidth, CSessionListWnd::kMinHeight);
  wnd.show();
  list.AddOrUpdateItem(kKindChat, u"r1"_s, 21, u"{C}"_s, u"Lee"_s);
  // HideItem is given kKindPC while the item was added as kKindUnknown, and the item still leaves
  // Rows, which then holds only Lee.
  const ItemId hidden = list.AddOrUpdateItem(kKindUnknown, u"r2"_s, 11, u"{V}"_s, u"Kim"_s);
  list.HideItem(kKindPC, u"r2"_s, u"{V}"_s, false, false);
  Q_UNUSED(hidden);
  Settle();
  EXPECT_EQ(wnd.width(), 410);
  ASSERT_EQ(wnd.Rows().size(), 1);
  EXPECT_EQ(wnd.Rows()[0].CustomerName, u"Lee"_s);
  EXPECT_TRUE(CloseButton(0));
  struct Case {
    int kind, icon;
  } cases[] = {{1, 2064}, {2, 2062}, {8, 2061}, {32, 2063}, {-1, 2060}, {5, 2060}};
  for (const Case& c : cases) EXPECT_EQ(CSessionListWnd::IconNumber(c.kind), c.icon);
}

// The answerer removes the first item while the question is open, so the pressed row moves from 1
// to 0; the close message must still go to window 21, the chat, with kMsgCloseChat.
TEST_F(SessionListWndTest, CloseButtonClosesTheItemItWasPressedForEvenIfTheListChanges) {
  wnd.resize(CSessionListWnd::kWidth, CSessionListWnd::kMinHeight);
  wnd.show();
  list.AddOrUpdateItem(kKindUnknown, u"r1"_s, 11, u"{A}"_s, u"first"_s);
  const ItemId second = list.AddOrUpdateItem(kKindChat, u"r2"_s, 21, u"{B}"_s, u"second"_s);
  Settle();
  QToolButton* b = CloseButton(1);
  ASSERT_TRUE(b);
  // While the question is open the first session ends: the rows move up under the pointer.
  CMessageBox::SetAnswererForTesting([&](const QString&, const QString&, int, bool*) {
    list.RemoveItem(kKindPC, u"r1"_s, u"{A}"_s, false, false);
    Settle();
    return int(skin::IDYES);
  });
  b->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], std::make_pair(Window(21), kMsgCloseChat));
  EXPECT_TRUE(list.Item(second, nullptr));  // stays until the chat reports its end
  // No: nothing is sent.
  CMessageBox::SetAnswererForTesting([](const QString&, const QString&, int, bool*) { return int(skin::IDNO); });
  // The remaining item is now at row 0, and a No answer sends nothing for it.
  ASSERT_TRUE(CloseButton(0));
  CloseButton(0)->click();
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(SessionListWndTest, KeyboardArrowsEnterAndDelete) {
  wnd.resize(CSessionListWnd::kWidth, CSessionListWnd::kMinHeight);
  wnd.show();
  wnd.setFocus();
  list.AddOrUpdateItem(kKindUnknown, u"r1"_s, 11, u"{A}"_s, u"a"_s);
  list.AddOrUpdateItem(kKindUnknown, u"r2"_s, 12, u"{B}"_s, u"b"_s);
  Settle();
  // Two Down presses land on the second row, so Return activates window 12.
  QTest::keyClick(&wnd, Qt::Key_Down);
  QTest::keyClick(&wnd, Qt::Key_Down);
  QTest::keyClick(&wnd, Qt::Key_Return);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], std::make_pair(Window(12), kMsgActivate));
  CMessageBox::SetAnswererForTesting([](const QString&, const QString&, int, bool*) { return int(skin::IDYES); });
  QTest::keyClick(&wnd, Qt::Key_Up);
  // Up returns to the first item, added as kKindUnknown, and a confirmed Delete closes it with
  // kMsgCloseViewer.
  QTest::keyClick(&wnd, Qt::Key_Delete);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], std::make_pair(Window(11), kMsgCloseViewer));
}

}  // namespace
