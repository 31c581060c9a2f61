#pragma once

// Shared by the two halves of the message bus: MessageBus.cpp (the windows: listening, reading
// frames, dispatching) and MessageBusClient.cpp (finding windows, sends and posts). Not for use
// outside platform/.
#include "platform/MessageBus.h"

#include <QDeadlineTimer>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>

#include <unistd.h>

struct sockaddr_un;

namespace hv::detail {

// A client that stalls inside a frame, or stays idle between frames, for this long is dropped
// (a slow writer costs a socket, not the program). Whole frames arrive in one write, so a
// healthy client never comes close. The clock runs only while we wait for the client: never
// while the window's handler works on a frame (it may show a modal dialog for minutes); the
// sender's own time-out bounds that.
constexpr int kStallMs = 5000;
constexpr int kMaxConnectionsPerWindow = 32;
constexpr int kMaxFramesPerConnection = 256;
// Posts read while the window's thread waits in a send, kept for its event loop.
constexpr qsizetype kMaxQueuedPosts = 4096;
constexpr int kConnectTimeoutMs = 1000;
// A receiver whose queue of waiting connections is full accepts nobody; we try again this often.
constexpr int kConnectRetryMs = 10;
constexpr qint64 kMaxInfoFileSize = 4096;

constexpr WindowHandle kFirstHandle = 0x10000;
constexpr WindowHandle kLastHandle = 0x7FFFFFFF;

uint32_t NextSequence();

// Windows of this process, so that a send to a window on the calling thread is a plain call
// instead of a socket round trip that could never be served, and so that a waiting send knows
// which windows its thread must keep serving.
extern std::mutex g_localMutex;
extern std::map<WindowHandle, BusWindow*> g_local;

// "<handle>.info" in the bus folder: pid, class, title and the native window ID of a window.
QString InfoPath(WindowHandle handle);
// BusFolder() has made the folder private or refused it (empty) with a log line.
inline bool BusFolderUsable(const QString& dir) { return !dir.isEmpty(); }
// The user of the process at the other end: the client's for an accepted connection, the
// listener's for one we opened. -1 when the kernel does not tell.
qint64 PeerUser(int fd);
bool ProcessRuns(qint64 pid);
QString OneLine(QString text);
QString ErrnoText(int error);
bool FillAddress(const QString& path, sockaddr_un* addr);
int RemainingMs(const QDeadlineTimer& deadline);

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

// Waits for a socket of a send while serving the calling thread's own windows.
struct BusWaiter {
  // Returns the poll events of fd (fd < 0: none), or 0 when the deadline passed first.
  static short Wait(int fd, short events, const QDeadlineTimer& deadline);
};

}  // namespace hv::detail
