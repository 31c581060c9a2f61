#pragma once

#include <QString>

// One console per user session. The lock file lives in hv::paths::RuntimeDir() and is held
// (an flock on it) until Release() or destruction; the kernel lets go of the lock of a process
// that ends, so a lock file left by a crashed process is simply taken over. The file holds the
// holder's process id, application name and host name, one a line, for people who look.
//
//   hv::SingleInstanceLock lock;                  // "RemoteAgent"
//   if (!lock.TryAcquire()) { /* find the running console, ask it to show itself, end */ }
namespace hv {

class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(const QString& name = QStringLiteral("RemoteAgent"));
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // False while another live process (or another lock object) holds it.
  bool TryAcquire();
  bool IsHeld() const;
  void Release();
  QString LockPath() const { return m_path; }

 private:
  QString m_path;
  int m_fd = -1;
};

}  // namespace hv
