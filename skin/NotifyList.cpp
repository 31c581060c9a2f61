/*
 * Keeps the pop-up's notices in two stores: a vector of shown entries sorted by popup number and
 * searched by binary search, with a multimap from deadline to number beside it, and a map of
 * waiting notices keyed by number. Each shown entry holds an iterator into the deadline multimap,
 * so TakeShown can drop its deadline without a search. Expire, MoveAllToWaiting and RestoreWaiting
 * move records between the stores by moving their owning pointers.
 */
#include "skin/NotifyList.h"

#include <algorithm>

namespace {
// Comparator for lower_bound over m_shown; it compares an entry's number with a bare number, so
// m_shown must stay in ascending number order.
struct ByNumber {
  template <class E>
  bool operator()(const E& e, int number) const { return e.data->number < number; }
};
}  // namespace

std::vector<CNotifyList::Entry>::iterator CNotifyList::FindShown(int number) {
  // lower_bound gives the first entry not below number; it is a hit only when its number is equal,
  // otherwise the caller gets end().
  auto it = std::lower_bound(m_shown.begin(), m_shown.end(), number, ByNumber());
  return (it != m_shown.end() && it->data->number == number) ? it : m_shown.end();
}

std::vector<CNotifyList::Entry>::const_iterator CNotifyList::FindShown(int number) const {
  auto it = std::lower_bound(m_shown.begin(), m_shown.end(), number, ByNumber());
  return (it != m_shown.end() && it->data->number == number) ? it : m_shown.end();
}

std::unique_ptr<CNotifyData> CNotifyList::TakeShown(std::vector<Entry>::iterator it) {
  // An entry with no display time holds m_deadlines.end(), which must not be erased.
  if (it->deadline != m_deadlines.end()) m_deadlines.erase(it->deadline);
  std::unique_ptr<CNotifyData> data = std::move(it->data);
  m_shown.erase(it);
  return data;
}

void CNotifyList::Show(std::unique_ptr<CNotifyData> data, qint64 nowMs) {
  const int number = data->number;
  // A display time of 30 days becomes 86,400,000 ms; 0 or less sets no deadline, so the notice
  // stays until answered.
  const int time = std::min(data->displayTime, kMaxDisplayTimeMs);
  Entry entry{std::move(data), m_deadlines.end()};
  // Multimap iterators stay valid while other elements are inserted or erased, so the entry can
  // keep this one for as long as it is shown.
  if (time > 0) entry.deadline = m_deadlines.emplace(nowMs + time, number);
  // Numbers grow, so a new notice almost always goes to the end.
  auto pos = (m_shown.empty() || m_shown.back().data->number < number)
                 ? m_shown.end()
                 : std::lower_bound(m_shown.begin(), m_shown.end(), number, ByNumber());
  m_shown.insert(pos, std::move(entry));
}

CNotifyData* CNotifyList::Add(std::unique_ptr<CNotifyData> data, qint64 nowMs) {
  if (!data) return nullptr;
  // Dropping a notice with the same number first keeps numbers unique across both stores; the old
  // record is freed here.
  Remove(data->number);
  CNotifyData* raw = data.get();
  Show(std::move(data), nowMs);
  return raw;
}

std::unique_ptr<CNotifyData> CNotifyList::Remove(int number) {
  auto it = FindShown(number);
  if (it != m_shown.end()) return TakeShown(it);
  auto w = m_waiting.find(number);
  if (w == m_waiting.end()) return nullptr;
  std::unique_ptr<CNotifyData> data = std::move(w->second);
  m_waiting.erase(w);
  return data;
}

QList<int> CNotifyList::Expire(qint64 nowMs) {
  QList<int> moved;
  // The multimap is sorted by time, so only its front needs checking; notices sharing one deadline
  // all leave in the same call.
  while (!m_deadlines.empty() && m_deadlines.begin()->first <= nowMs) {
    const int number = m_deadlines.begin()->second;
    auto it = FindShown(number);
    if (it == m_shown.end()) {  // cannot happen: every deadline belongs to a shown notice
      m_deadlines.erase(m_deadlines.begin());
      continue;
    }
    // TakeShown also erases the front deadline, which is what moves the loop on.
    m_waiting[number] = TakeShown(it);
    moved << number;
  }
  return moved;
}

qint64 CNotifyList::NextDeadline() const { return m_deadlines.empty() ? kNoDeadline : m_deadlines.begin()->first; }

void CNotifyList::MoveAllToWaiting() {
  for (Entry& e : m_shown) {
    const int number = e.data->number;
    m_waiting[number] = std::move(e.data);
  }
  m_shown.clear();
  m_deadlines.clear();
}

void CNotifyList::RestoreWaiting(qint64 nowMs) {
  std::map<int, std::unique_ptr<CNotifyData>> waiting;
  // Swapping first leaves m_waiting empty; the map runs in ascending number, so each Show appends
  // at the end, and each notice gets nowMs plus its own display time.
  waiting.swap(m_waiting);
  for (auto& [number, data] : waiting) Show(std::move(data), nowMs);
}

CNotifyData* CNotifyList::ShownAt(int index) const {
  if (index < 0 || index >= int(m_shown.size())) return nullptr;
  // Counts from the back: with 4 shown, index 0 is m_shown[3], the highest number.
  return m_shown[m_shown.size() - 1 - size_t(index)].data.get();
}

int CNotifyList::ShownIndexOf(int number) const {
  auto it = FindShown(number);
  if (it == m_shown.end()) return -1;
  // Inverse of ShownAt: the last entry gives 0.
  return int(m_shown.end() - it) - 1;
}

qint64 CNotifyList::DeadlineOf(int number) const {
  auto it = FindShown(number);
  if (it == m_shown.end() || it->deadline == m_deadlines.end()) return kNoDeadline;
  return it->deadline->first;
}

CNotifyData* CNotifyList::Find(int number) const {
  auto it = FindShown(number);
  if (it != m_shown.end()) return it->data.get();
  auto w = m_waiting.find(number);
  return w == m_waiting.end() ? nullptr : w->second.get();
}
