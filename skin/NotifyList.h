#pragma once

#include "skin/NotifyData.h"

#include <QList>

#include <map>
#include <memory>
#include <vector>

// The notices of the pop-up, without any window: those shown, ordered by popup number (numbers
// grow, so this is the order of arrival), and those whose display time ran out unanswered, which
// wait until they are deleted or brought back. Times are milliseconds of one monotonic clock
// that the caller passes in.
//
// Every operation costs O(log n) or less in the number of notices, except Remove of a shown
// notice (one move of the pointers behind it), so a flood of requests stays cheap.
class CNotifyList {
 public:
  static constexpr qint64 kNoDeadline = -1;
  // A display time longer than this is taken as this; 0 or less means "until answered".
  static constexpr int kMaxDisplayTimeMs = 24 * 60 * 60 * 1000;

  // Shows the record; a notice with the same number (shown or waiting) is replaced.
  CNotifyData* Add(std::unique_ptr<CNotifyData> data, qint64 nowMs);
  // Takes a notice out, shown or waiting; null when the number is unknown.
  std::unique_ptr<CNotifyData> Remove(int number);
  // Moves every shown notice whose time is up to the waiting ones; returns their numbers.
  QList<int> Expire(qint64 nowMs);
  // The earliest time at which Expire will move a notice, or kNoDeadline.
  qint64 NextDeadline() const;
  // The agent put everything aside: every shown notice waits.
  void MoveAllToWaiting();
  // Brings every waiting notice back on screen with a fresh display time.
  void RestoreWaiting(qint64 nowMs);

  int ShownCount() const { return int(m_shown.size()); }
  int WaitingCount() const { return int(m_waiting.size()); }
  bool IsEmpty() const { return m_shown.empty() && m_waiting.empty(); }
  // index 0 is the newest shown notice.
  CNotifyData* ShownAt(int index) const;
  int ShownIndexOf(int number) const;  // -1 when not shown
  qint64 DeadlineOf(int number) const;  // kNoDeadline when none or not shown
  CNotifyData* Find(int number) const;  // shown or waiting
  bool IsWaiting(int number) const { return m_waiting.count(number) != 0; }

 private:
  struct Entry {
    std::unique_ptr<CNotifyData> data;
    std::multimap<qint64, int>::iterator deadline;  // m_deadlines.end() when none
  };
  std::vector<Entry>::iterator FindShown(int number);
  std::vector<Entry>::const_iterator FindShown(int number) const;
  void Show(std::unique_ptr<CNotifyData> data, qint64 nowMs);
  std::unique_ptr<CNotifyData> TakeShown(std::vector<Entry>::iterator it);

  std::vector<Entry> m_shown;                  // ascending popup number
  std::multimap<qint64, int> m_deadlines;      // deadline -> number, shown notices only
  std::map<int, std::unique_ptr<CNotifyData>> m_waiting;
};
