#include "skin/NotifyList.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<CNotifyData> Notice(int number, int displayTime = 30000, const QString& text = QString()) {
  auto d = std::make_unique<CNotifyData>();
  d->number = number;
  d->displayTime = displayTime;
  d->text = text;
  return d;
}

}  // namespace

TEST(NotifyList, NewestFirstReplaceAndRemove) {
  CNotifyList list;
  list.Add(Notice(5), 0);
  list.Add(Notice(7), 0);
  list.Add(Notice(6), 0);  // out of order: still placed by number
  ASSERT_EQ(list.ShownCount(), 3);
  EXPECT_EQ(list.ShownAt(0)->number, 7);
  EXPECT_EQ(list.ShownAt(1)->number, 6);
  EXPECT_EQ(list.ShownAt(2)->number, 5);
  EXPECT_EQ(list.ShownAt(3), nullptr);
  EXPECT_EQ(list.ShownIndexOf(5), 2);

  // The same number again replaces the notice: one entry, the new text, a fresh deadline.
  list.Add(Notice(6, 30000, QStringLiteral("again")), 1000);
  EXPECT_EQ(list.ShownCount(), 3);
  EXPECT_EQ(list.Find(6)->text, QStringLiteral("again"));
  EXPECT_EQ(list.DeadlineOf(6), 31000);

  EXPECT_NE(list.Remove(6), nullptr);
  EXPECT_EQ(list.Remove(6), nullptr);
  EXPECT_EQ(list.Remove(99), nullptr);
  EXPECT_EQ(list.ShownAt(1)->number, 5);
  // The removed notice's deadline went with it: the next is the oldest remaining one.
  EXPECT_EQ(list.NextDeadline(), 30000);
}

TEST(NotifyList, TimedOutNoticesWaitUntilRemovedOrRestored) {
  CNotifyList list;
  list.Add(Notice(1, 100), 0);
  list.Add(Notice(2, 300), 0);
  list.Add(Notice(3, 0), 0);                      // until answered
  list.Add(Notice(4, std::numeric_limits<int>::max()), 0);  // capped, no overflow
  EXPECT_EQ(list.NextDeadline(), 100);
  EXPECT_TRUE(list.Expire(99).isEmpty());
  EXPECT_EQ(list.Expire(300), QList<int>({1, 2}));
  EXPECT_EQ(list.ShownCount(), 2);
  EXPECT_EQ(list.WaitingCount(), 2);
  EXPECT_TRUE(list.IsWaiting(1));
  EXPECT_EQ(list.NextDeadline(), CNotifyList::kMaxDisplayTimeMs);
  EXPECT_TRUE(list.Expire(CNotifyList::kMaxDisplayTimeMs - 1).isEmpty());

  // A waiting notice is still found and removed by its number.
  EXPECT_NE(list.Find(2), nullptr);
  EXPECT_NE(list.Remove(2), nullptr);
  EXPECT_EQ(list.WaitingCount(), 1);

  // Brought back with a fresh display time, in number order.
  list.RestoreWaiting(1000);
  EXPECT_EQ(list.WaitingCount(), 0);
  EXPECT_EQ(list.ShownAt(2)->number, 1);
  EXPECT_EQ(list.DeadlineOf(1), 1100);

  list.MoveAllToWaiting();
  EXPECT_EQ(list.ShownCount(), 0);
  EXPECT_EQ(list.WaitingCount(), 3);
  EXPECT_EQ(list.NextDeadline(), CNotifyList::kNoDeadline);
  EXPECT_FALSE(list.IsEmpty());
}
