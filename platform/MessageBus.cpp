#include "platform/MessageBus.h"

#include "platform/BusFrame.h"
#include "platform/LogSink.h"
#include "platform/MessageBusInternal.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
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

// The window side of the bus: listening, reading frames and running the handlers. The sending
// side is in MessageBusClient.cpp.
namespace hv {
namespace detail {

std::atomic<uint32_t> g_sequence{1};

uint32_t NextSequence() {
  uint32_t s = g_sequence.fetch_add(1);
  return s ? s : g_sequence.fetch_add(1);
}

std::mutex g_localMutex;
std::map<WindowHandle, BusWindow*> g_local;

QString InfoPath(WindowHandle handle) {
  const QString folder = BusFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/%1.info").arg(handle);
}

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
// Returns the poll events of fd (fd < 0: none), or 0 when the deadline passed first.
short BusWaiter::Wait(int fd, short events, const QDeadlineTimer& deadline) {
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

}  // namespace detail

using namespace detail;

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

void BusWindow::SetNativeWindowId(quint64 id) {
  // X11 window IDs are 32-bit; anything wider is no X11 window.
  const quint64 value = id <= 0xFFFFFFFFu ? id : 0;
  if (value == m_nativeId) return;
  m_nativeId = value;
  if (IsOpen()) WriteInfo();
}

bool BusWindow::WriteInfo() {
  const QString path = InfoPath(m_handle);
  QString text = QStringLiteral("pid=%1\nclass=%2\ntitle=%3\n")
                     .arg(QCoreApplication::applicationPid())
                     .arg(m_className, m_title);
  if (m_nativeId) text += QStringLiteral("x11=%1\n").arg(m_nativeId);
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

}  // namespace hv

#include "MessageBus.moc"
