#include "platform/SingleInstance.h"

#include "platform/LogSink.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

QString LockPathIn(const QString& runtime, const QString& name) {
  return runtime.isEmpty() ? QString() : runtime + QLatin1Char('/') + name + QStringLiteral(".lock");
}

// Whether `path` still names the file open on `fd`: a holder removes the file before it lets go,
// so a lock won on a file that is no longer in the folder is worth nothing.
bool StillNamed(int fd, const QByteArray& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(const QString& name)
    : m_path(LockPathIn(paths::RuntimeDir(), name)) {}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

bool SingleInstanceLock::TryAcquire() {
  if (IsHeld()) return true;
  if (m_path.isEmpty()) {
    // RuntimeDir() has said why; without a folder of our own there is no lock to take.
    PlatformLog(3, QStringLiteral("SingleInstance: no runtime folder of this user; the lock cannot be taken"));
    return false;
  }
  const QByteArray path = QFile::encodeName(m_path);
  // A few rounds at most: another start may remove the file between our open and our lock.
  for (int round = 0; round < 5; ++round) {
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      PlatformLog(3, QStringLiteral("SingleInstance: cannot create %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err != EWOULDBLOCK)
        PlatformLog(3, QStringLiteral("SingleInstance: cannot lock %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(err))));
      return false;  // held by a live process (or another lock object of this one)
    }
    if (!StillNamed(fd, path)) {
      ::close(fd);
      continue;
    }
    // The file lives in the runtime folder, which does not outlive the session: it is not
    // synced to disk. Its text is only for people; the flock is the lock.
    ::fchmod(fd, 0600);
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                            QCoreApplication::applicationName().toUtf8() + '\n' +
                            QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
      PlatformLog(3, QStringLiteral("SingleInstance: cannot write %1 (the lock is held all the same)").arg(m_path));
    m_fd = fd;
    return true;
  }
  PlatformLog(3, QStringLiteral("SingleInstance: %1 keeps being replaced; the lock is not taken").arg(m_path));
  return false;
}

bool SingleInstanceLock::IsHeld() const { return m_fd >= 0; }

void SingleInstanceLock::Release() {
  if (m_fd < 0) return;
  // Removed while still locked, so a start that opened this file meanwhile sees it is gone.
  ::unlink(QFile::encodeName(m_path).constData());
  ::close(m_fd);
  m_fd = -1;
}

}  // namespace hv
