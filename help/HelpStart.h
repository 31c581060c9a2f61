#pragma once

#include "help/HelpArgs.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// The start-up steps of the help program that come before its window, kept apart from main()
// so the tests run them against their own bus.
namespace hv::help {

// One help window per user: when a live, not closing window of kHelpWindowClass runs, hand it
// the owner and topmost flag of this start and report true (this start then ends without a
// window; the running window keeps its page). False: open a window of our own. waitMs: how long
// to wait for a window that another start is just opening (it holds the instance lock first).
bool HandOverToRunningWindow(const HelpStartInfo& info, bool instanceLockHeld, int waitMs = 3000);

// Once the window has closed for good, the program must end within a bounded time whatever
// the page or the engine is doing: after Arm(), a watcher thread ends the process when Done() is
// not called within limitMs.
class CloseGuard {
 public:
  explicit CloseGuard(int limitMs = 5000) : m_limitMs(limitMs) {}
  ~CloseGuard();
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;
  void Arm();
  void Done();

 private:
  int m_limitMs;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace hv::help
