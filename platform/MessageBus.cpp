#include "platform/MessageBus.h"

#include "platform/BusFrame.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace hv {
namespace {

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

std::atomic<uint32_t> g_sequence{1};

uint32_t NextSequence() {
  uint32_t s = g_sequence.fetch_add(1);
  return s ? s : g_sequence.fetch_add(1);
}

// Windows of this process, so that a send to a window on the calling thread is a plain call
// instead of a socket round trip that could never be served, and so that a waiting send knows
// which windows its thread must keep serving.
std::mutex g_localMutex;
std::map<WindowHandle, BusWindow*> g_local;

QString InfoPath(WindowHandle handle) {
  const QString folder = BusFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/%1.info").arg(handle);
}

// BusFolder() has made the folder private or refused it (empty) with a log line.
bool BusFolderUsable(const QString& dir) { return !dir.isEmpty(); }

// The user of the process at the other end: the client's for an accepted connection, the
// listener's for one we opened. -1 when the kernel does not tell.
qint64 PeerUser(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return cred.uid;
}

bool ProcessRuns(qint64 pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QString OneLine(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return text;
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool FillAddress(const QString& path, sockaddr_un* addr) {
  const QByteArray name = QFile::encodeName(path);
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (name.isEmpty() || size_t(name.size()) >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, name.constData(), size_t(name.size()));
  return true;
}

int RemainingMs(const QDeadlineTimer& deadline) {
  if (deadline.isForever()) return -1;
  return int(std::clamp<qint64>(deadline.remainingTime(), 0, 24 * 3600 * 1000));
}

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

struct WindowInfo {
  WindowHandle handle = 0;
  qint64 pid = 0;
  QString className;
  QString title;
  qint64 modified = 0;
};

bool ReadInfo(const QFileInfo& file, WindowInfo* info) {
  bool ok = false;
  info->handle = file.completeBaseName().toUInt(&ok);
  if (!ok || info->handle < kFirstHandle || info->handle > kLastHandle) return false;
  QFile f(file.absoluteFilePath());
  if (file.size() > kMaxInfoFileSize || !f.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = f.read(kMaxInfoFileSize).split('\n');
  for (const QByteArray& line : lines) {
    const int eq = line.indexOf('=');
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq);
    const QString value = QString::fromUtf8(line.mid(eq + 1));
    if (key == "pid")
      info->pid = value.toLongLong();
    else if (key == "class")
      info->className = value;
    else if (key == "title")
      info->title = value;
  }
  info->modified = file.lastModified().toMSecsSinceEpoch();
  return true;
}

// A send to a window of this process on the calling thread. Returns false when the handle is
// not such a window.
bool TryLocalSend(WindowHandle target, const std::function<qint32(BusWindow*)>& call,
                  BusSendResult* out) {
  BusWindow* window = nullptr;
  {
    std::lock_guard lock(g_localMutex);
    auto it = g_local.find(target);
    if (it == g_local.end() || it->second->thread() != QThread::currentThread()) return false;
    window = it->second;
  }
  out->result = call(window);
  out->delivered = true;
  return true;
}

}  // namespace

namespace detail {

// One accepted client of a BusWindow. It reads the socket itself (no buffering layer in
// between), so that a waiting send can serve it from outside the event loop.
class BusConnection : public QObject {
  Q_OBJECT

 public:
  BusConnection(BusWindow* window, int fd) : QObject(window), m_window(window), m_fd(fd) {
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { m_window->Pump(false); });
    m_stall.setSingleShot(true);
    m_stall.setInterval(kStallMs);
    connect(&m_stall, &QTimer::timeout, this, [this] {
      if (m_handling) return;
      Drop(m_reader.MidFrame() ? 3 : 0,
           m_reader.MidFrame() ? QStringLiteral("stalled mid-frame") : QStringLiteral("idle"));
    });
    m_stall.start();
  }
  ~BusConnection() override { CloseSocket(); }

  int Fd() const { return m_fd; }
  // A waiting send watches this connection for bytes unless it is running a frame's handler.
  bool Watchable() const { return !m_dropped && !m_handling; }
  bool Live() const { return !m_dropped; }
  // Ended and on no caller's stack: a waiting send may delete it at once.
  bool Reapable() const { return m_dropped && !m_handling && m_serving == 0; }

  // Reads what the client has sent and runs each whole frame, until the socket has nothing more.
  void Serve(bool duringSend) {
    if (m_dropped || m_handling) return;
    QPointer<BusConnection> self(this);
    ++m_serving;
    const auto leave = qScopeGuard([&self] {
      if (self) --self->m_serving;
    });
    while (!m_dropped) {
      const qint64 want = m_reader.BytesWanted();
      QByteArray bytes(want, Qt::Uninitialized);
      const ssize_t n = ::recv(m_fd, bytes.data(), size_t(want), MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        Drop(3, QStringLiteral("read failed: ") + ErrnoText(errno));
        return;
      }
      if (n == 0) {
        if (m_reader.MidFrame())
          Drop(3, QStringLiteral("disconnected mid-frame"));
        else
          Finish();
        return;
      }
      bytes.truncate(n);
      m_reader.Feed(bytes);
      m_stall.start();
      if (m_reader.Failed()) {
        Drop(3, QStringLiteral("malformed frame: ") + m_reader.Error());
        return;
      }
      // Exactly what the current frame still needs was read: at most one frame is complete.
      if (std::optional<BusFrame> frame = m_reader.Take()) {
        if (++m_frames > kMaxFramesPerConnection) {
          Drop(3, QStringLiteral("more than %1 frames on one connection").arg(kMaxFramesPerConnection));
          return;
        }
        if (!Run(*frame, duringSend) || !self) return;
      }
    }
  }

  void Drop(int level, const QString& why) {
    if (m_dropped) return;
    if (level > 0 || why != QStringLiteral("idle"))
      PlatformLog(level, QStringLiteral("MessageBus: window %1 dropped a client: %2")
                             .arg(m_window->Handle())
                             .arg(why));
    Finish();
  }

 private:
  void CloseSocket() {
    if (m_fd < 0) return;
    m_notifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
  }

  void Finish() {
    if (m_dropped) return;
    m_dropped = true;
    m_stall.stop();
    CloseSocket();
    m_window->ConnectionDone();
    // Inside a handler (a nested event loop) the deletion waits until the handler returns.
    if (!m_handling) Retire();
  }

  // Deleted by the event loop, or sooner by a send of this thread that waits meanwhile: its
  // loop runs no deferred deletions, and a client that connects and ends again and again must
  // not pile up connections for as long as the send waits.
  void Retire() {
    m_window->m_finished.append(this);
    deleteLater();
  }

  // False when this connection reads no further for now (dropped or deleted).
  bool Run(const BusFrame& frame, bool duringSend) {
    QPointer<BusConnection> self(this);
    if (frame.kind == BusKind::Post && frame.target == m_window->Handle()) {
      // Queued behind the posts already read; a waiting send leaves them to the event loop.
      m_window->QueuePost({frame.sender, frame.Message(), frame.WParam(), frame.LParam()},
                          duringSend);
      return self && !m_dropped;
    }
    m_stall.stop();
    m_handling = true;
    // While the handler runs (perhaps in a nested event loop), bytes that arrive stay in the
    // kernel; they are read after the answer, in order.
    m_notifier->setEnabled(false);
    Handle(frame);
    if (!self) return false;
    m_handling = false;
    if (m_dropped) {
      Retire();
      return false;
    }
    m_notifier->setEnabled(true);
    m_stall.start();
    return true;
  }

  void Handle(const BusFrame& frame) {
    QPointer<BusConnection> self(this);
    const WindowHandle me = m_window->Handle();
    if (frame.target != me) {
      Drop(3, QStringLiteral("frame addressed to window %1").arg(frame.target));
      return;
    }
    switch (frame.kind) {
      case BusKind::CopyData: {
        const qint32 r =
            m_window->DispatchCopyData(frame.sender, frame.CopyDataId(), frame.CopyDataPayload());
        if (self) Answer(EncodeReply(frame.sequence, me, frame.sender, r));
        break;
      }
      case BusKind::Send: {
        const qint32 r = m_window->DispatchMessage(frame.sender, frame.Message(), frame.WParam(),
                                                   frame.LParam());
        if (self) Answer(EncodeReply(frame.sequence, me, frame.sender, r));
        break;
      }
      case BusKind::Post:  // queued by Run()
        break;
      case BusKind::Reply:
        Drop(3, QStringLiteral("unexpected reply frame"));
        break;
    }
  }

  // A reply is 28 bytes; a client whose socket cannot take that has stopped reading. The window's
  // thread never waits for it.
  void Answer(const QByteArray& reply) {
    if (m_dropped) return;
    const ssize_t n = ::send(m_fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == reply.size()) return;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET))
      Drop(0, QStringLiteral("gone before its answer"));  // it gave up waiting
    else
      Drop(3, QStringLiteral("does not read its answers"));
  }

  BusWindow* m_window;
  int m_fd;
  QSocketNotifier* m_notifier = nullptr;
  BusFrameReader m_reader;
  QTimer m_stall;
  int m_frames = 0;
  bool m_dropped = false;
  bool m_handling = false;  // the window's handler runs a frame of this connection
  int m_serving = 0;        // Serve() calls on the stack
};

// Waits for a socket of a send while serving the calling thread's own windows.
struct BusWaiter {
  // Returns the poll events of fd (fd < 0: none), or 0 when the deadline passed first.
  static short Wait(int fd, short events, const QDeadlineTimer& deadline) {
    QThread* const me = QThread::currentThread();
    while (true) {
      QList<QPointer<BusWindow>> windows;
      {
        std::lock_guard lock(g_localMutex);
        for (const auto& entry : g_local)
          if (entry.second->thread() == me) windows.append(entry.second);
      }
      std::vector<pollfd> fds;
      std::vector<BusWindow*> owners;
      fds.push_back(pollfd{fd, events, 0});
      owners.push_back(nullptr);
      for (const QPointer<BusWindow>& w : windows) {
        if (!w || w->m_listenFd < 0) continue;
        if (!w->m_acceptPaused) {
          fds.push_back(pollfd{w->m_listenFd, POLLIN, 0});
          owners.push_back(w);
        }
        for (const QPointer<BusConnection>& c : w->m_connections) {
          if (!c || !c->Watchable()) continue;
          fds.push_back(pollfd{c->Fd(), POLLIN, 0});
          owners.push_back(w);
        }
      }
      const int n = ::poll(fds.data(), nfds_t(fds.size()), RemainingMs(deadline));
      if (n < 0 && errno != EINTR) return 0;
      if (n > 0 && fd >= 0 && fds[0].revents) return fds[0].revents;
      if (n > 0) {
        QList<QPointer<BusWindow>> ready;
        for (size_t i = 1; i < fds.size(); ++i)
          if (fds[i].revents && !ready.contains(owners[i])) ready.append(owners[i]);
        for (const QPointer<BusWindow>& w : ready)
          if (w) w->Pump(true);
        for (const QPointer<BusWindow>& w : ready)
          if (w) w->ReapFinished();
      }
      if (deadline.hasExpired()) return 0;
    }
  }
};

}  // namespace detail

using detail::BusConnection;
using detail::BusWaiter;

namespace {

// Connects to the window's socket; -1 with the reason in *why. Waits at most until the deadline
// (and kConnectTimeoutMs) for a receiver that accepts nobody, serving this thread's windows.
int ConnectTo(WindowHandle target, const QDeadlineTimer& deadline, QString* why) {
  if (target < kFirstHandle || target > kLastHandle) {
    *why = QStringLiteral("no such window");
    return -1;
  }
  const QString path = BusSocketPath(target);
  sockaddr_un addr {};
  if (path.isEmpty() || !FillAddress(path, &addr)) {
    *why = QStringLiteral("no bus folder");
    return -1;
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) {
    *why = ErrnoText(errno);
    return -1;
  }
  QDeadlineTimer connectDeadline(kConnectTimeoutMs);
  if (deadline.deadline() < connectDeadline.deadline()) connectDeadline = deadline;
  while (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      if (connectDeadline.hasExpired()) {
        *why = QStringLiteral("time-out (it accepts no connection)");
        return -1;
      }
      QDeadlineTimer pause(kConnectRetryMs);
      if (connectDeadline.deadline() < pause.deadline()) pause = connectDeadline;
      BusWaiter::Wait(-1, 0, pause);
      continue;
    }
    *why = (errno == ENOENT || errno == ECONNREFUSED) ? QStringLiteral("gone") : ErrnoText(errno);
    return -1;
  }
  // Copy-data records carry customer names and session keys: they go to this user's programs
  // only, whoever managed to put a socket under the window's name.
  const qint64 uid = PeerUser(fd.Get());
  if (uid != qint64(::getuid())) {
    PlatformLog(3, QStringLiteral("MessageBus: window %1 is served by another user (uid %2); nothing sent")
                       .arg(target)
                       .arg(uid));
    *why = QStringLiteral("served by another user");
    return -1;
  }
  return fd.Release();
}

// Writes the whole frame before the deadline; the receiver may read slowly or not at all.
bool WriteAll(int fd, const QByteArray& frame, const QDeadlineTimer& deadline, QString* why) {
  qsizetype done = 0;
  while (done < frame.size()) {
    const ssize_t n = ::send(fd, frame.constData() + done, size_t(frame.size() - done),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!BusWaiter::Wait(fd, POLLOUT, deadline)) {
        *why = QStringLiteral("time-out (it does not read)");
        return false;
      }
      continue;
    }
    *why = (n < 0 && errno != EPIPE && errno != ECONNRESET) ? ErrnoText(errno)
                                                           : QStringLiteral("gone");
    return false;
  }
  return true;
}

QString Describe(BusKind kind, quint32 what) {
  return kind == BusKind::CopyData ? QStringLiteral("copy-data %1").arg(what)
                                   : QStringLiteral("message 0x%1").arg(what, 4, 16, QLatin1Char('0'));
}

void LogNotDelivered(WindowHandle target, const QString& what, const QString& why) {
  // A receiver that is gone is ordinary (a viewer that ended); one that does not answer is not.
  const bool gone = why == QStringLiteral("gone") || why == QStringLiteral("no such window");
  PlatformLog(gone ? 0 : 3, QStringLiteral("MessageBus: %1 to window %2 not delivered: %3")
                                .arg(what)
                                .arg(target)
                                .arg(why));
}

BusSendResult Transact(WindowHandle target, uint32_t sequence, const QByteArray& frame,
                       int timeoutMs, const QString& what) {
  BusSendResult result;
  QDeadlineTimer deadline(qMax(0, timeoutMs));
  QString why;
  Fd fd(ConnectTo(target, deadline, &why));
  if (fd.Get() < 0 || !WriteAll(fd.Get(), frame, deadline, &why)) {
    LogNotDelivered(target, what, why);
    return result;
  }
  BusFrameReader reader;
  while (true) {
    const qint64 want = reader.BytesWanted();
    QByteArray bytes(want, Qt::Uninitialized);
    const ssize_t n = ::recv(fd.Get(), bytes.data(), size_t(want), MSG_DONTWAIT);
    if (n > 0) {
      bytes.truncate(n);
      reader.Feed(bytes);
      if (reader.Failed()) {
        PlatformLog(3, QStringLiteral("MessageBus: bad answer from window %1: %2")
                           .arg(target)
                           .arg(reader.Error()));
        return result;
      }
      if (std::optional<BusFrame> reply = reader.Take()) {
        if (reply->kind != BusKind::Reply || reply->sequence != sequence) {
          PlatformLog(3, QStringLiteral("MessageBus: window %1 answered with a stray frame")
                             .arg(target));
          return result;
        }
        result.delivered = true;
        result.result = reply->Result();
        return result;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (BusWaiter::Wait(fd.Get(), POLLIN, deadline)) continue;
      why = QStringLiteral("time-out after %1 ms").arg(timeoutMs);
    } else {
      why = (n == 0 || errno == ECONNRESET) ? QStringLiteral("gone") : ErrnoText(errno);
    }
    LogNotDelivered(target, what, why);
    return result;
  }
}

}  // namespace

QString BusFolder() {
  const QString runtime = paths::RuntimeDir();  // empty (and told) when refused
  if (runtime.isEmpty()) return QString();
  const QString dir = runtime + QStringLiteral("/bus");
  QString why;
  if (!paths::MakePrivateDir(dir, &why)) {
    PlatformLog(3, QStringLiteral("MessageBus: bus folder %1 refused: %2").arg(dir, why));
    return QString();
  }
  return dir;
}

QString BusSocketPath(WindowHandle handle) {
  const QString folder = BusFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/%1.sock").arg(handle);
}

quint32 RegisterWindowMessage(const QString& name) {
  if (name.isEmpty()) return 0;
  uint32_t hash = 2166136261u;
  for (char c : name.toUpper().toUtf8()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return 0xC000u + hash % 0x4000u;
}

BusWindow::BusWindow(const QString& className, const QString& title, QObject* parent)
    : QObject(parent), m_className(OneLine(className)), m_title(OneLine(title)) {}

BusWindow::~BusWindow() { Close(); }

bool BusWindow::Open() {
  if (IsOpen()) return true;
  const QString folder = BusFolder();
  if (!BusFolderUsable(folder)) return false;
  QString why = QStringLiteral("no free handle");
  for (int attempt = 0; attempt < 16 && !m_handle; ++attempt) {
    const WindowHandle candidate = QRandomGenerator::global()->bounded(kFirstHandle, kLastHandle);
    // The socket file itself reserves the handle; never take over a path that exists, even
    // a stale one (the search cleans those up once their program is gone).
    const QString path = BusSocketPath(candidate);
    if (QFileInfo::exists(path) || QFileInfo::exists(InfoPath(candidate))) continue;
    sockaddr_un addr {};
    if (!FillAddress(path, &addr)) {
      why = QStringLiteral("socket path too long");
      break;
    }
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) {
      why = ErrnoText(errno);
      break;
    }
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
      why = ErrnoText(errno);
      continue;  // taken meanwhile by another program
    }
    // The folder is private already; the socket is closed to others as well.
    ::chmod(addr.sun_path, S_IRUSR | S_IWUSR);
    if (::listen(fd.Get(), kMaxConnectionsPerWindow) != 0) {
      why = ErrnoText(errno);
      ::unlink(addr.sun_path);
      continue;
    }
    m_listenFd = fd.Release();
    m_socketPath = path;
    m_handle = candidate;
  }
  if (!m_handle) {
    PlatformLog(3, QStringLiteral("MessageBus: cannot listen in %1: %2").arg(folder, why));
    return false;
  }
  m_acceptNotifier = new QSocketNotifier(qintptr(m_listenFd), QSocketNotifier::Read, this);
  connect(m_acceptNotifier, &QSocketNotifier::activated, this, [this] { Pump(false); });
  {
    std::lock_guard lock(g_localMutex);
    g_local[m_handle] = this;
  }
  if (!WriteInfo()) {
    Close();
    return false;
  }
  return true;
}

void BusWindow::Close() {
  if (!m_handle) return;
  {
    std::lock_guard lock(g_localMutex);
    g_local.erase(m_handle);
  }
  QFile::remove(InfoPath(m_handle));
  for (const QPointer<BusConnection>& c : std::as_const(m_connections))
    if (c) c->Drop(0, QStringLiteral("window closed"));
  m_connections.clear();
  m_posts.clear();
  m_acceptPaused = false;
  m_acceptNotifier->setEnabled(false);
  m_acceptNotifier->deleteLater();
  m_acceptNotifier = nullptr;
  ::close(m_listenFd);
  m_listenFd = -1;
  QFile::remove(m_socketPath);
  m_socketPath.clear();
  m_handle = 0;
}

void BusWindow::SetTitle(const QString& title) {
  m_title = OneLine(title);
  if (IsOpen()) WriteInfo();
}

bool BusWindow::WriteInfo() {
  const QString path = InfoPath(m_handle);
  const QString text = QStringLiteral("pid=%1\nclass=%2\ntitle=%3\n")
                           .arg(QCoreApplication::applicationPid())
                           .arg(m_className, m_title);
  QString why;
  if (!paths::WriteRuntimeFile(path, text.toUtf8(), &why)) {
    PlatformLog(3, QStringLiteral("MessageBus: cannot write %1 (%2)").arg(path, why));
    return false;
  }
  return true;
}

void BusWindow::Accept() {
  while (m_listenFd >= 0 && !m_acceptPaused) {
    m_connections.removeIf([](const QPointer<BusConnection>& c) { return !c || !c->Live(); });
    if (m_connections.size() >= kMaxConnectionsPerWindow) {
      // Further clients wait in the kernel's queue (bounded by the listen backlog; beyond it
      // their connect fails) until one of these ends; nothing they wrote is thrown away.
      PlatformLog(3, QStringLiteral("MessageBus: window %1 has %2 clients; more wait")
                         .arg(m_handle)
                         .arg(kMaxConnectionsPerWindow));
      m_acceptPaused = true;
      m_acceptNotifier->setEnabled(false);
      return;
    }
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        PlatformLog(3, QStringLiteral("MessageBus: window %1 cannot accept: %2")
                           .arg(m_handle)
                           .arg(ErrnoText(errno)));
      return;
    }
    if (PeerUser(fd) != qint64(::getuid())) {
      PlatformLog(3, QStringLiteral("MessageBus: window %1 refused a client of another user")
                         .arg(m_handle));
      ::close(fd);
      continue;
    }
    m_connections.append(new BusConnection(this, fd));
  }
}

void BusWindow::Pump(bool duringSend) {
  if (!IsOpen()) return;
  QPointer<BusWindow> self(this);
  if (!duringSend) {
    DeliverPosts();
    if (!self || !IsOpen()) return;
  }
  // Oldest first: a post's bytes are in before the next post of its sender connects. Each
  // client accepted is served after those before it.
  while (true) {
    const QList<QPointer<BusConnection>> connections = m_connections;
    for (const QPointer<BusConnection>& c : connections) {
      if (c) c->Serve(duringSend);
      if (!self || !IsOpen()) return;
    }
    const qsizetype before = m_connections.size();
    Accept();
    if (m_connections.size() == before) return;
  }
}

void BusWindow::ReapFinished() {
  const QList<QPointer<BusConnection>> finished = m_finished;
  for (const QPointer<BusConnection>& c : finished)
    if (c && c->Reapable()) delete c.data();
  m_finished.removeIf([](const QPointer<BusConnection>& c) { return !c; });
}

void BusWindow::ConnectionDone() {
  if (!m_acceptPaused || !m_acceptNotifier) return;
  m_acceptPaused = false;
  m_acceptNotifier->setEnabled(true);
}

void BusWindow::QueuePost(const detail::HeldPost& post, bool duringSend) {
  if (m_posts.size() >= kMaxQueuedPosts) {
    PlatformLog(3, QStringLiteral("MessageBus: window %1 has %2 posts waiting; dropped message 0x%3")
                       .arg(m_handle)
                       .arg(kMaxQueuedPosts)
                       .arg(post.msg, 4, 16, QLatin1Char('0')));
    return;
  }
  m_posts.append(post);
  if (!duringSend) {
    DeliverPosts();
  } else if (m_posts.size() == 1) {
    QPointer<BusWindow> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->Pump(false);
    });
  }
}

void BusWindow::DeliverPosts() {
  QPointer<BusWindow> self(this);
  // A handler may run a nested event loop that delivers the next ones: each is taken first.
  while (self && !m_posts.isEmpty()) {
    const detail::HeldPost post = m_posts.takeFirst();
    DispatchMessage(post.sender, post.msg, post.wParam, post.lParam);
  }
}

qint32 BusWindow::DispatchCopyData(WindowHandle sender, quint32 id, const QByteArray& data) {
  return m_onCopyData ? m_onCopyData(sender, id, data) : 0;
}

qint32 BusWindow::DispatchMessage(WindowHandle sender, quint32 msg, quint64 wParam,
                                  qint64 lParam) {
  return m_onMessage ? m_onMessage(sender, msg, wParam, lParam) : 0;
}

QList<WindowHandle> FindWindows(const QString& className, const QString& title) {
  const QString folder = BusFolder();
  QList<WindowInfo> found;
  if (!BusFolderUsable(folder)) return {};
  const QFileInfoList files =
      QDir(folder).entryInfoList({QStringLiteral("*.info")}, QDir::Files, QDir::Time);
  for (const QFileInfo& file : files) {
    WindowInfo info;
    if (!ReadInfo(file, &info)) continue;
    if (!className.isEmpty() && info.className.compare(className, Qt::CaseInsensitive) != 0)
      continue;
    if (!title.isEmpty() && info.title.compare(title, Qt::CaseInsensitive) != 0) continue;
    if (!IsWindowAlive(info.handle)) {
      if (!ProcessRuns(info.pid)) {
        // Left by a program that crashed: nobody else will ever remove it.
        QFile::remove(file.absoluteFilePath());
        QFile::remove(BusSocketPath(info.handle));
      }
      continue;
    }
    found.append(info);
  }
  QList<WindowHandle> handles;
  for (const WindowInfo& info : found) handles.append(info.handle);
  return handles;
}

WindowHandle FindWindow(const QString& className, const QString& title) {
  const QList<WindowHandle> all = FindWindows(className, title);
  return all.isEmpty() ? 0 : all.first();
}

bool IsWindowAlive(WindowHandle handle) {
  {
    std::lock_guard lock(g_localMutex);
    if (g_local.count(handle)) return true;
  }
  if (handle < kFirstHandle || handle > kLastHandle) return false;
  if (!QFileInfo::exists(BusSocketPath(handle))) return false;
  QString why;
  Fd fd(ConnectTo(handle, QDeadlineTimer(kConnectTimeoutMs), &why));
  return fd.Get() >= 0;
}

BusSendResult SendCopyData(WindowHandle target, WindowHandle sender, quint32 id,
                           const QByteArray& data, int timeoutMs) {
  BusSendResult result;
  if (data.size() > qsizetype(kBusMaxBody - 4)) {
    PlatformLog(3, QStringLiteral("MessageBus: copy-data %1 of %2 bytes is above the limit")
                       .arg(id)
                       .arg(data.size()));
    return result;
  }
  if (TryLocalSend(
          target, [&](BusWindow* w) { return w->DispatchCopyData(sender, id, data); }, &result))
    return result;
  const uint32_t seq = NextSequence();
  return Transact(target, seq, EncodeCopyData(seq, sender, target, id, data), timeoutMs,
                  Describe(BusKind::CopyData, id));
}

BusSendResult SendBusMessage(WindowHandle target, WindowHandle sender, quint32 msg,
                             quint64 wParam, qint64 lParam, int timeoutMs) {
  BusSendResult result;
  if (TryLocalSend(
          target, [&](BusWindow* w) { return w->DispatchMessage(sender, msg, wParam, lParam); },
          &result))
    return result;
  const uint32_t seq = NextSequence();
  return Transact(target, seq,
                  EncodeMessage(BusKind::Send, seq, sender, target, msg, wParam, lParam),
                  timeoutMs, Describe(BusKind::Send, msg));
}

bool PostBusMessage(WindowHandle target, WindowHandle sender, quint32 msg, quint64 wParam,
                    qint64 lParam) {
  {
    std::lock_guard lock(g_localMutex);
    auto it = g_local.find(target);
    if (it != g_local.end()) {
      QPointer<BusWindow> window(it->second);
      QMetaObject::invokeMethod(
          it->second,
          [window, sender, msg, wParam, lParam] {
            if (window) window->DispatchMessage(sender, msg, wParam, lParam);
          },
          Qt::QueuedConnection);
      return true;
    }
  }
  // One connection per post, written whole before this returns: the receiver serves its
  // connections in the order it accepted them, so one thread's posts arrive in order.
  const QDeadlineTimer deadline(kConnectTimeoutMs);
  QString why;
  Fd fd(ConnectTo(target, deadline, &why));
  if (fd.Get() < 0 ||
      !WriteAll(fd.Get(), EncodeMessage(BusKind::Post, NextSequence(), sender, target, msg, wParam, lParam),
                deadline, &why)) {
    LogNotDelivered(target, QStringLiteral("post ") + Describe(BusKind::Post, msg), why);
    return false;
  }
  return true;
}

}  // namespace hv

#include "MessageBus.moc"
