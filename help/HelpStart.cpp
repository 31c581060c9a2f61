/*
 * Runs the start-up steps on either side of the help window's life. HandOverToRunningWindow polls
 * the bus for windows of the help class and asks each one whether it is alive. The first that
 * answers non-zero is sent this start's owner and topmost flag. CloseGuard's watcher thread waits
 * on a condition variable for the mutex-guarded m_done flag, which Done() sets.
 */
#include "help/HelpStart.h"

#include "platform/LogSink.h"
#include "platform/WindowMessages.h"

#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

namespace hv::help {

bool HandOverToRunningWindow(const HelpStartInfo& info, bool instanceLockHeld, int waitMs) {
  const quint32 alived = RegisterWindowMessage(QLatin1String(RM_APPLICATION_ALIVED));
  const quint32 foreground = RegisterWindowMessage(QLatin1String(RM_APPLICATION_FOREGROUND));
  // With the lock held no other help window runs (a crashed one left at most a stale entry,
  // which FindWindow cleans up); without it, the holder may still be opening its window.
  const int attempts = instanceLockHeld ? 1 : std::max(1, waitMs / 100);
  for (int i = 0; i < attempts; ++i) {
    for (WindowHandle running : FindWindows(QLatin1String(kHelpWindowClass), {})) {
      const BusSendResult alive = SendBusMessage(running, 0, alived, 0, 0, kBusAliveTimeoutMs);
      if (!alive.delivered || alive.result == 0) continue;  // hung, gone or closing
      const BusSendResult r =
          SendBusMessage(running, 0, foreground, info.OwnerWindow, info.Topmost, kBusSendTimeoutMs);
      PlatformLog(1, QStringLiteral("HVHelp : a help window runs (%1); handed it the owner %2 (%3)")
                         .arg(running)
                         .arg(info.OwnerWindow)
                         .arg(r.delivered ? QStringLiteral("delivered") : QStringLiteral("not delivered")));
      // The handover counts as done at the first live window, even when the foreground send was
      // not delivered.
      return true;
    }
    if (i + 1 < attempts) QThread::msleep(100);
  }
  return false;
}

CloseGuard::~CloseGuard() { Done(); }

void CloseGuard::Arm() {
  if (m_thread.joinable()) return;
  m_thread = std::thread([this] {
    std::unique_lock lock(m_mutex);
    // With the predicate, a Done() that ran before the wait began also releases it at once.
    if (m_wake.wait_for(lock, std::chrono::milliseconds(m_limitMs), [this] { return m_done; })) return;
    std::fprintf(stderr, "HVHelp: the window closed but the program did not end within %d ms; ending now\n",
                 m_limitMs);
    std::fflush(stderr);
    // _Exit skips destructors and atexit handlers, so a hung shutdown cannot delay the end; the
    // exit status is 0.
    std::_Exit(0);
  });
}

void CloseGuard::Done() {
  {
    std::lock_guard lock(m_mutex);
    m_done = true;
  }
  m_wake.notify_all();
  // The destructor calls Done as well, so the watcher is joined before its members are destroyed.
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace hv::help
