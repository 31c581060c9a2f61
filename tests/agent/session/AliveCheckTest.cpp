/*
 * Tests the session alive check against fake viewer windows: a SessionList holds the items,
 * FakePeers answers probes and existence checks from containers the tests fill, and the AliveCheck
 * under test reaches both through lambdas. The first two tests drive RunPass directly to count
 * consecutive missed probes, remove vanished windows and skip chat items. The last runs the check
 * on its own thread, where a pass happens only after RequestAliveCheck. The remove callback
 * records the id and removes the item from the list at once.
 */
#include "agent/session/AliveCheck.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace hv::session;
using namespace Qt::StringLiterals;

namespace {

// Viewers as the probe sees them: alive windows answer per their mode.
struct FakePeers {
  // One mutex guards all four containers, because the check's thread and the test thread both
  // reach them in the threaded test.
  std::mutex lock;
  std::map<Window, bool> answers;  // window -> answers the probe
  std::set<Window> gone;
  std::vector<Window> probed;
  std::vector<ItemId> removed;

  AliveCheck::ProbeResult Probe(Window w) {
    std::lock_guard l(lock);
    probed.push_back(w);
    // operator[] inserts false for a window not yet in the map, so an unlisted window counts as
    // not answering.
    const bool a = answers[w];
    return {a, a ? 1 : 0};
  }
  bool Exists(Window w) {
    std::lock_guard l(lock);
    // A window exists unless the test has put it in gone.
    return !gone.count(w);
  }
};

class AliveCheckTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so list and peers exist before check is constructed
  // with lambdas that capture this, and check is destroyed first.
  AliveCheckTest()
      : check(list, [this](Window w) { return peers.Probe(w); }, [this](Window w) { return peers.Exists(w); },
              [this](ItemId id) {
                std::lock_guard l(peers.lock);
                peers.removed.push_back(id);
                list.OnRemoveItem(id);  // the GUI thread's part, done at once here
              }) {}
  SessionList list;
  FakePeers peers;
  AliveCheck check;
};

TEST_F(AliveCheckTest, RemovedAtTheFourthConsecutiveMissAndAnAnswerResets) {
  const ItemId v = list.AddOrUpdateItem(kKindPC, u"r"_s, 11, u"{V}"_s, u"v"_s);
  peers.answers[11] = false;
  // Two misses leave MissCount at 2 and remove nothing.
  for (int pass = 1; pass <= 2; ++pass) EXPECT_EQ(check.RunPass(), 0u);
  SessionItem item;
  ASSERT_TRUE(list.Item(v, &item));
  EXPECT_EQ(item.MissCount, 2);
  peers.answers[11] = true;  // one answer resets the count
  EXPECT_EQ(check.RunPass(), 0u);
  ASSERT_TRUE(list.Item(v, &item));
  EXPECT_EQ(item.MissCount, 0);
  peers.answers[11] = false;
  for (int pass = 1; pass <= 3; ++pass) EXPECT_EQ(check.RunPass(), 0u) << pass;
  // Three misses after the reset bring MissCount to 3; the fourth returns v's id and the item
  // leaves the list.
  EXPECT_EQ(check.RunPass(), v);  // the fourth miss in a row
  EXPECT_FALSE(list.HasItems());
}

TEST_F(AliveCheckTest, VanishedWindowGoesAtTheNextPassOneItemPerPassChatsSkipped) {
  const ItemId chat = list.AddOrUpdateItem(kKindChat, u"r0"_s, 5, u"{C}"_s, u"c"_s);
  const ItemId a = list.AddOrUpdateItem(kKindPC, u"r1"_s, 11, u"{A}"_s, u"a"_s);
  const ItemId b = list.AddOrUpdateItem(kKindPC, u"r2"_s, 12, u"{B}"_s, u"b"_s);
  const ItemId none = list.AddOrUpdateItem(kKindUnknown, u"r3"_s, 0, u"{N}"_s, u"no window"_s);
  peers.answers[11] = peers.answers[12] = true;
  peers.gone = {5, 11};  // the chat's window is gone too, but chats are not probed
  // The first pass removes a, whose window 11 is in gone even though its probe would answer, and
  // removes only that one item.
  EXPECT_EQ(check.RunPass(), a);
  EXPECT_EQ(check.RunPass(), none);  // the pass goes on past b, which answers
  EXPECT_EQ(check.RunPass(), 0u);
  EXPECT_TRUE(list.Item(chat, nullptr));
  EXPECT_TRUE(list.Item(b, nullptr));
  // Chat items are never probed, so no probe of window 5 appears in the record.
  for (Window w : peers.probed) EXPECT_NE(w, 5u);
}

TEST_F(AliveCheckTest, ThreadRunsOnRequestAndStopsPromptly) {
  list.AddOrUpdateItem(kKindPC, u"r"_s, 11, u"{V}"_s, u"v"_s);
  peers.gone = {11};
  check.Start();
  // With no request, 700 ms pass and the item whose window is gone is still listed.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(list.HasItems());  // no request, no pass
  list.RequestAliveCheck();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (list.HasItems() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(list.HasItems());
  EXPECT_FALSE(list.AliveCheckRequested());
  const auto t0 = std::chrono::steady_clock::now();
  check.Stop();
  // Stop must return within 400 ms, so the check's thread cannot be held in a long wait.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
  EXPECT_FALSE(check.Running());
}

}  // namespace
