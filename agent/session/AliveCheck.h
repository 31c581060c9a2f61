#pragma once

#include "agent/session/SessionList.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The session list's alive check: a worker thread that, whenever the list asks for a check
// (the main window's session-check timer does every 10 s), probes every viewer window in list
// order and has the GUI thread remove a viewer that is gone or stopped answering.
//
//   hv::session::AliveCheck check(list, probe, exists, postRemove);
//   check.Start();   // when the list window is created
//   ...
//   check.Stop();    // when it goes; waits for a probe in progress
//
// The probe runs outside the list's lock (it may wait its whole time-out on a hung viewer); the
// thread never deletes an item itself but hands its ID to postRemove, which the owner routes to
// the GUI thread. At most one item is removed per pass.
namespace hv::session {

class AliveCheck {
 public:
  struct ProbeResult {
    bool delivered = false;  // the receiver ran its handler in time
    qint32 result = 0;       // non-zero: alive
  };
  using Probe = std::function<ProbeResult(Window window)>;
  using Exists = std::function<bool(Window window)>;
  using PostRemove = std::function<void(ItemId id)>;

  // How long the thread sleeps between looks at the request flag.
  static constexpr int kIdleMs = 500;

  AliveCheck(SessionList& list, Probe probe, Exists exists, PostRemove postRemove);
  ~AliveCheck();
  AliveCheck(const AliveCheck&) = delete;
  AliveCheck& operator=(const AliveCheck&) = delete;

  void Start();
  // Sets the stop flag and waits for the thread (a probe in progress ends at its time-out).
  void Stop();
  bool Running() const { return m_thread.joinable(); }

  // One pass over the list, on the calling thread; the item handed to postRemove, or 0.
  ItemId RunPass();

 private:
  void Loop();

  SessionList& m_list;
  Probe m_probe;
  Exists m_exists;
  PostRemove m_postRemove;
  std::thread m_thread;
  std::mutex m_stopLock;
  std::condition_variable m_stopWake;
  bool m_stop = false;
};

}  // namespace hv::session
