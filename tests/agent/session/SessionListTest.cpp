/*
 * Checks how a SessionList tracks viewer and chat sessions: which existing item a ready or connect
 * report updates, how items are found by GUID, room or window, how removing, hiding and closing
 * behave, and which close or activate messages go out. The fixture injects a clock and a sender,
 * so start times are known values and every message meant for a program window is recorded as a
 * window and message id pair. Most tests use that fixture list; the table tests build their own
 * lists so each case starts empty.
 */
#include "agent/control/Records.h"
#include "agent/session/SessionList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace hv::session;
using namespace Qt::StringLiterals;

namespace {

// A list with a fixed clock and a record of everything it sent to the programs.
class SessionListTest : public ::testing::Test {
 protected:
  // The clock reads the member now, so a test moves time by assigning now before the call it wants
  // stamped.
  void SetUp() override {
    list.SetClockForTesting([this] { return now; });
    list.SetSender([this](Window w, uint32_t id) { sent.emplace_back(w, id); });
  }
  // Expects exactly one item; on an empty list it returns a default item instead of calling
  // first() on nothing.
  SessionItem Only() {
    const auto items = list.Items();
    EXPECT_EQ(items.size(), 1);
    return items.isEmpty() ? SessionItem{} : items.first();
  }
  SessionList list;
  qint64 now = 1000;
  std::vector<std::pair<Window, uint32_t>> sent;
};

TEST_F(SessionListTest, ReadyThenConnectedTakesTheViewerKind) {
  struct Case {
    int connectKind;
    int expected;
  } cases[] = {{kKindMobile, kKindMobile}, {kKindCamera, kKindCamera}, {kKindPC, kKindPC}};
  // Each case uses a fresh list without the fixture's clock or sender; the item starts as unknown,
  // and SetItem with the viewer's kind replaces that kind.
  for (const Case& c : cases) {
    SessionList l;
    l.AddOrUpdateItem(kKindUnknown, u"room"_s, 11, u"{G}"_s, u"Kim"_s);
    EXPECT_EQ(l.Items().first().Kind, kKindUnknown);
    EXPECT_TRUE(l.SetItem(c.connectKind, u"room"_s, 11, u"{G}"_s, u"Kim"_s));
    EXPECT_EQ(l.Items().first().Kind, c.expected);
  }
}

TEST_F(SessionListTest, AddOrUpdateFindsByGuidThenByWindow) {
  const ItemId a = list.AddOrUpdateItem(kKindUnknown, u"r1"_s, 11, u"{A}"_s, u"one"_s);
  now = 2000;
  // Same GUID from another window: the same item, restarted.
  EXPECT_EQ(list.AddOrUpdateItem(kKindUnknown, u"r1"_s, 12, u"{A}"_s, u"one"_s), a);
  // Known window, new GUID: still that item.
  EXPECT_EQ(list.AddOrUpdateItem(kKindUnknown, u"r1"_s, 12, u"{B}"_s, u"two"_s), a);
  const SessionItem item = Only();
  EXPECT_EQ(item.GUID, u"{B}"_s);
  EXPECT_EQ(item.CustomerName, u"two"_s);
  EXPECT_EQ(item.StartTime, 2000);
  // A PC fill with an empty GUID keeps the item's GUID.
  list.AddOrUpdateItem(kKindPC, u"r1"_s, 12, u""_s, u"three"_s);
  EXPECT_EQ(Only().GUID, u"{B}"_s);
  // Two sessions without a GUID in different windows stay two items.
  list.AddOrUpdateItem(kKindChat, u"r2"_s, 21, u""_s, u"x"_s);
  list.AddOrUpdateItem(kKindChat, u"r3"_s, 22, u""_s, u"y"_s);
  // The viewer item plus the two GUID-less chats make 3.
  EXPECT_EQ(list.Items().size(), 3);
}

TEST_F(SessionListTest, ChatReadyFillsFirstItemWithoutGuid) {
  list.AddOrUpdateItem(kKindUnknown, u"r1"_s, 11, u"{A}"_s, u"a"_s);
  EXPECT_FALSE(list.SetItem(kKindChat, u"r9"_s, 30, u""_s, u""_s));  // no item without a GUID
  // A chat with window 0 and no GUID is the item that the next chat ready report fills.
  list.AddOrUpdateItem(kKindChat, u"r2"_s, 0, u""_s, u"b"_s);
  EXPECT_TRUE(list.SetItem(kKindChat, u"r2"_s, 30, u""_s, u"b"_s));
  // Index 1 is the chat item, now holding window 30 and kind chat, while the viewer at index 0
  // keeps window 11.
  EXPECT_EQ(list.Items()[1].WindowHandle, 30u);
  EXPECT_EQ(list.Items()[1].Kind, kKindChat);
  EXPECT_EQ(list.Items()[0].WindowHandle, 11u);
}

TEST_F(SessionListTest, EmptyKeyFindsNoWindow) {
  // A chat without a room and a viewer without a room: an empty key must name neither.
  list.AddOrUpdateItem(kKindUnknown, u""_s, 11, u"{V}"_s, u"viewer"_s);
  list.AddOrUpdateItem(kKindChat, u""_s, 21, u"{C}"_s, u"chat"_s);
  // A key is matched against the items' GUIDs, and each finder returns a window only for its own
  // kind, so {V} gives no chat window and {C} no viewer window; 0 means nothing was found.
  struct Case {
    QString key;
    Window viewer, chat;
  } cases[] = {{u""_s, 0, 0}, {u"{V}"_s, 11, 0}, {u"{C}"_s, 0, 21}, {u"nope"_s, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(list.FindViewerWindow(c.key), c.viewer) << c.key.toStdString();
    EXPECT_EQ(list.FindChatWindow(c.key), c.chat) << c.key.toStdString();
  }
  // Default info records carry an empty GUID and room, so both lookups fail, and updating remote
  // info for an empty room touches 0 items.
  SessionItemInfo byGuid;
  EXPECT_FALSE(list.FindItemByGUID(byGuid));
  SessionItemInfo byRoom;
  EXPECT_FALSE(list.FindViewerItemByRoom(byRoom));
  EXPECT_EQ(list.UpdateRemoteInfo(u""_s, u"info"_s, u"1.2.3.4"_s), 0);
}

TEST_F(SessionListTest, FindRecordsCopyTheItem) {
  list.AddOrUpdateItem(kKindChat, u"room"_s, 21, u"{C}"_s, u"chat"_s);
  list.AddOrUpdateItem(kKindUnknown, u"room"_s, 11, u"{V}"_s, u"viewer"_s);
  // SetItem passes window 0, yet the item still reports window 11 below, so the zero does not
  // replace the stored window.
  list.SetItem(kKindMobile, u"room"_s, 0, u"{V}"_s, u"viewer"_s);
  SessionItemInfo info;
  info.RoomID = u"room"_s;
  ASSERT_TRUE(list.FindViewerItemByRoom(info));  // skips the chat of the same room
  EXPECT_EQ(info.Window, 11);
  EXPECT_EQ(info.Kind, kKindMobile);
  SessionItemInfo g;
  g.GUID = u"{C}"_s;
  ASSERT_TRUE(list.FindItemByGUID(g));
  EXPECT_EQ(g.Window, 21);
  EXPECT_EQ(g.Kind, kKindChat);
}

TEST_F(SessionListTest, RemoveAndHide) {
  struct Case {
    bool hide;
    int kind;
    bool sendClose;
    uint32_t expectSent;  // 0 = nothing sent
  } cases[] = {{false, kKindChat, true, kMsgCloseChat},
               {false, kKindPC, true, kMsgCloseViewer},
               {false, kKindPC, false, 0},
               {true, kKindPC, true, kMsgCloseViewer},
               {true, kKindPC, false, 0}};
  // Each case adds one viewer item as unknown in room "room" with an address, then removes or
  // hides it with the case's kind. The message follows the kind passed in (chat gives
  // kMsgCloseChat, PC gives kMsgCloseViewer), not the stored kind, and nothing is sent when
  // sendClose is false.
  for (const Case& c : cases) {
    SessionList l;
    std::vector<uint32_t> s;
    l.SetSender([&](Window, uint32_t id) { s.push_back(id); });
    l.AddOrUpdateItem(kKindUnknown, u"room"_s, 11, u"{V}"_s, u"viewer"_s);
    l.UpdateRemoteInfo(u"room"_s, u""_s, u"10.0.0.1"_s);
    EXPECT_FALSE(l.RemoveItem(c.kind, u"room"_s, u"{other}"_s, false, c.sendClose));  // both must match
    const bool done = c.hide ? l.HideItem(c.kind, u"room"_s, u"{V}"_s, false, c.sendClose)
                             : l.RemoveItem(c.kind, u"room"_s, u"{V}"_s, false, c.sendClose);
    EXPECT_TRUE(done);
    EXPECT_EQ(s.size(), c.expectSent ? 1u : 0u);
    if (c.expectSent && !s.empty()) {
      EXPECT_EQ(s[0], c.expectSent);
    }
    // Removing leaves the list empty; hiding keeps the item but no longer counts it as visible.
    EXPECT_EQ(l.HasItems(), c.hide);
    EXPECT_EQ(l.VisibleCount(), 0);
    if (c.hide) {
      const SessionItem item = l.Items().first();
      EXPECT_EQ(item.Kind, kKindUnknown);
      EXPECT_TRUE(item.CustomerName.isEmpty());
      EXPECT_TRUE(item.RemoteAddress.isEmpty());
      // Shown again when the viewer reports ready once more.
      l.AddOrUpdateItem(kKindUnknown, u"room"_s, 11, u"{V}"_s, u"again"_s);
      EXPECT_EQ(l.VisibleCount(), 1);
    }
  }
}

TEST_F(SessionListTest, RemoveByWindowSendsByGivenKind) {
  list.AddOrUpdateItem(kKindChat, u"r"_s, 21, u"{C}"_s, u"c"_s);
  // Window 0 matches no item and sends nothing.
  EXPECT_FALSE(list.RemoveItemByWindow(kKindChat, 0, true));
  EXPECT_TRUE(list.RemoveItemByWindow(kKindChat, 21, true));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], std::make_pair(Window(21), kMsgCloseChat));
  EXPECT_FALSE(list.HasItems());
}

TEST_F(SessionListTest, CloseAllHidesAndAsksEveryProgram) {
  list.AddOrUpdateItem(kKindChat, u"r1"_s, 21, u"{C}"_s, u"c"_s);
  list.AddOrUpdateItem(kKindUnknown, u"r2"_s, 11, u"{V}"_s, u"v"_s);
  list.AddOrUpdateItem(kKindUnknown, u"r3"_s, 0, u"{W}"_s, u"no window"_s);
  // Every item is hidden and kept; the item with window 0 gets no message, and the others are
  // asked in list order with the message for their kind.
  list.CloseAllItems();
  EXPECT_EQ(list.VisibleCount(), 0);
  EXPECT_EQ(list.Items().size(), 3);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_pair(Window(21), kMsgCloseChat));
  EXPECT_EQ(sent[1], std::make_pair(Window(11), kMsgCloseViewer));
}

TEST_F(SessionListTest, ItemsAreNamedByIdsThatAreNeverReused) {
  const ItemId a = list.AddOrUpdateItem(kKindUnknown, u"r1"_s, 11, u"{A}"_s, u"a"_s);
  ASSERT_TRUE(list.OnRemoveItem(a));
  EXPECT_FALSE(list.OnRemoveItem(a));  // a second removal does nothing
  const ItemId b = list.AddOrUpdateItem(kKindChat, u"r2"_s, 21, u"{B}"_s, u"b"_s);
  // The new item gets a different id, so a stale id can never address it.
  EXPECT_NE(a, b);
  // A close or double-click meant for the removed item reaches nobody.
  EXPECT_FALSE(list.CloseItem(a));
  EXPECT_FALSE(list.ActivateItem(a));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(list.CloseItem(b));
  EXPECT_TRUE(list.ActivateItem(b));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_pair(Window(21), kMsgCloseChat));
  EXPECT_EQ(sent[1], std::make_pair(Window(21), kMsgActivate));
  EXPECT_TRUE(list.HasItems());  // closing asks; the item stays until the program reports
}

TEST_F(SessionListTest, VoiceChatAndRemoteInfo) {
  list.AddOrUpdateItem(kKindUnknown, u"r1"_s, 11, u"{A}"_s, u"a"_s);
  list.AddOrUpdateItem(kKindChat, u"r1"_s, 21, u"{C}"_s, u"c"_s);
  EXPECT_FALSE(list.IsVoiceChatActive());
  // Only the viewer item of room r1 takes the voice chat state; the chat in the same room stays at
  // 0.
  EXPECT_TRUE(list.SetVoiceChat(u"r1"_s, 1));
  EXPECT_TRUE(list.IsVoiceChatActive());
  EXPECT_EQ(list.Items()[0].VoiceChat, 1);
  EXPECT_EQ(list.Items()[1].VoiceChat, 0);
  now = 5000;
  // Both items of room r1 are updated, so the count is 2; the viewer restarts at the new clock
  // value, and the chat takes the customer name too.
  EXPECT_EQ(list.UpdateRemoteInfo(u"r1"_s, u"Jane"_s, u"10.1.1.1"_s), 2);
  EXPECT_EQ(list.Items()[0].StartTime, 5000);
  EXPECT_EQ(list.Items()[1].StartTime, 1000);  // a chat keeps its start
  EXPECT_EQ(list.Items()[1].CustomerName, u"Jane"_s);
  // An empty name and address do not overwrite what is stored.
  list.UpdateRemoteInfo(u"r1"_s, u""_s, u""_s);
  EXPECT_EQ(list.Items()[0].CustomerName, u"Jane"_s);
}

TEST(SessionElapsed, Text) {
  EXPECT_EQ(ElapsedText(0, 0), u"00:00:00"_s);
  EXPECT_EQ(ElapsedText(0, 9 * 3600 + 10 * 60 + 9), u"09:10:09"_s);
  // 25 hours show as 01, so the hours are the elapsed time modulo 24.
  EXPECT_EQ(ElapsedText(0, 25 * 3600 + 2 * 60 + 5), u"01:02:05"_s);
  EXPECT_EQ(ElapsedText(100, 50), u"00:00:00"_s);  // a clock set back shows no negative time
}

}  // namespace
