/*
 * Runs the session list's alive check on its own thread. Start launches a loop that wakes every
 * kIdleMs, or at once when Stop signals the condition variable. When the list has asked for a
 * check, the loop runs one pass. A pass probes each target outside the list's lock, records the
 * outcome in the list and stops at the first item to remove, whose ID it passes to postRemove.
 * m_stop, guarded by m_stopLock, is the only state shared with the thread.
 */
#include "agent/session/AliveCheck.h"

#include "agent/log/DeveloperLog.h"

#include <chrono>
#include <utility>

namespace hv::session {

AliveCheck::AliveCheck(SessionList& list, Probe probe, Exists exists, PostRemove postRemove)
    : m_list(list), m_probe(std::move(probe)), m_exists(std::move(exists)), m_postRemove(std::move(postRemove)) {}

AliveCheck::~AliveCheck() { Stop(); }

void AliveCheck::Start() {
  // A second Start while the thread is joinable does nothing.
  if (m_thread.joinable()) return;
  {
    std::lock_guard lock(m_stopLock);
    // Clearing the flag lets Start work again after a Stop.
    m_stop = false;
  }
  m_thread = std::thread([this] { Loop(); });
}

void AliveCheck::Stop() {
  {
    std::lock_guard lock(m_stopLock);
    m_stop = true;
  }
  m_stopWake.notify_all();
  // The destructor calls Stop, so the thread is joined before its members go away.
  if (m_thread.joinable()) m_thread.join();
}

void AliveCheck::Loop() {
  for (;;) {
    if (m_list.AliveCheckRequested()) RunPass();
    std::unique_lock lock(m_stopLock);
    // With the predicate, wait_for returns true only once m_stop is set, so Stop ends the loop
    // without waiting out the 500 ms.
    if (m_stopWake.wait_for(lock, std::chrono::milliseconds(kIdleMs), [this] { return m_stop; })) return;
  }
}

ItemId AliveCheck::RunPass() {
  ItemId removed = 0;
  // The targets are read under the list's lock; each one is looked up again by its ID after its
  // probe, so an item removed meanwhile is simply skipped.
  for (const SessionList::ProbeTarget& t : m_list.AliveTargets()) {
    {
      // The flag is checked before each probe, so Stop waits for at most the probe in progress.
      std::lock_guard lock(m_stopLock);
      if (m_stop) break;
    }
    // A null handle, or a window that no longer exists, is removed at once without being probed.
    if (!t.WindowHandle || !m_exists(t.WindowHandle)) {
      HVLOG(3, "CDlgSessionWnd::CheckItemViewer IsValidWindow Error! WM_REMOVE_ITEM Delete item");
      removed = t.Id;
      break;
    }
    const ProbeResult r = m_probe(t.WindowHandle);
    // A viewer counts as alive only if the probe was delivered and returned non-zero; RecordProbe
    // returns the item's current miss count.
    const int misses = m_list.RecordProbe(t.Id, r.delivered && r.result != 0);
    if (misses <= 0) continue;
    // Misses below kMaxAliveMisses are only logged; reaching the limit removes the item and ends
    // the pass.
    if (misses >= kMaxAliveMisses) {
      HVLOG(3, "CDlgSessionWnd::CheckItemViewer Delete item Alived Error! WM_REMOVE_ITEM: FALE");
      removed = t.Id;
      break;
    }
    HVLOG(3, "CDlgSessionWnd::CheckItemViewer Delete item Alived Error! : Count : %d", misses);
  }
  // The request is cleared even when the pass broke off early, so the next pass waits for a new
  // request.
  m_list.ClearAliveRequest();
  if (removed && m_postRemove) m_postRemove(removed);
  return removed;
}

}  // namespace hv::session
