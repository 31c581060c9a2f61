/*
 * Sends and posts frames to other bus windows, and finds windows by reading their ".info"
 * descriptions. FindWindows reads each description with ReadInfo, filters it by class and title,
 * and checks that it is live by connecting to its socket. Both kinds of send first try a window on
 * the calling thread as a plain call through g_local. Otherwise they encode a frame under a fresh
 * sequence number, and Transact connects (ConnectTo), writes the whole frame (WriteAll) and reads
 * until the matching reply, all under one deadline. Every wait goes through BusWaiter::Wait, which
 * keeps this thread's own windows served.
 */
#include "platform/MessageBus.h"

#include "platform/BusFrame.h"
#include "platform/LogSink.h"
#include "platform/MessageBusInternal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <functional>
#include <optional>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The sending side of the bus: finding windows, sends (waiting for the answer while this
// thread's own windows are served) and posts.
namespace hv {

using namespace detail;

namespace {

// One window's description as ReadInfo parses it; fields that the file lacks keep their defaults.
struct WindowInfo {
  WindowHandle handle = 0;
  qint64 pid = 0;
  QString className;
  QString title;
  quint64 nativeId = 0;  // 0: none published, or not a 32-bit number
  qint64 modified = 0;
};

bool ReadInfo(const QFileInfo& file, WindowInfo* info) {
  bool ok = false;
  // The handle comes from the file name, e.g. "65536.info" gives 65536 (kFirstHandle); "12.info"
  // or "abc.info" is rejected.
  info->handle = file.completeBaseName().toUInt(&ok);
  if (!ok || info->handle < kFirstHandle || info->handle > kLastHandle) return false;
  QFile f(file.absoluteFilePath());
  if (file.size() > kMaxInfoFileSize || !f.open(QIODevice::ReadOnly)) return false;
  // At most kMaxInfoFileSize bytes are read, even if the file grew after the size check.
  const QList<QByteArray> lines = f.read(kMaxInfoFileSize).split('\n');
  for (const QByteArray& line : lines) {
    const int eq = line.indexOf('=');
    // -1 means the line has no '=', and 0 means an empty key; both are skipped, and unknown keys
    // are ignored.
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq);
    const QString value = QString::fromUtf8(line.mid(eq + 1));
    if (key == "pid")
      info->pid = value.toLongLong();
    else if (key == "class")
      info->className = value;
    else if (key == "title")
      info->title = value;
    else if (key == "x11") {
      bool number = false;
      const quint64 id = value.trimmed().toULongLong(&number);
      // Trimming accepts a trailing CR or space; a value that is not a number or is above
      // 0xFFFFFFFF becomes 0 (none).
      info->nativeId = number && id <= 0xFFFFFFFFu ? id : 0;
    }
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
    // A window on another thread of this process is reached through its socket, which its own
    // thread serves.
    if (it == g_local.end() || it->second->thread() != QThread::currentThread()) return false;
    window = it->second;
  }
  // The call runs after the lock is released, so a handler that sends, posts or checks liveness
  // does not block on g_localMutex again.
  out->result = call(window);
  out->delivered = true;
  return true;
}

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
  // The socket is non-blocking so that connect reports EAGAIN instead of blocking when the
  // listener's queue is full; Fd closes it on every early return.
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) {
    *why = ErrnoText(errno);
    return -1;
  }
  QDeadlineTimer connectDeadline(kConnectTimeoutMs);
  // The earlier deadline wins: a 30000 ms send still stops connecting after 1000 ms, while a send
  // with only 300 ms left stops at 300 ms.
  if (deadline.deadline() < connectDeadline.deadline()) connectDeadline = deadline;
  while (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      if (connectDeadline.hasExpired()) {
        *why = QStringLiteral("time-out (it accepts no connection)");
        return -1;
      }
      QDeadlineTimer pause(kConnectRetryMs);
      // Each pause is kConnectRetryMs (10 ms) or what is left of the connect deadline; with fd -1
      // the wait only serves this thread's windows.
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
  // A PeerUser result of -1 (unknown) never equals a uid, so it is refused too.
  if (uid != qint64(::getuid())) {
    PlatformLog(3, QStringLiteral("MessageBus: window %1 is served by another user (uid %2); nothing sent")
                       .arg(target)
                       .arg(uid));
    *why = QStringLiteral("served by another user");
    return -1;
  }
  // Ownership passes to the caller, who must close the descriptor.
  return fd.Release();
}

// Writes the whole frame before the deadline; the receiver may read slowly or not at all.
bool WriteAll(int fd, const QByteArray& frame, const QDeadlineTimer& deadline, QString* why) {
  qsizetype done = 0;
  while (done < frame.size()) {
    // MSG_NOSIGNAL turns a closed receiver into EPIPE instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd, frame.constData() + done, size_t(frame.size() - done),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The same deadline as the connect, so connecting and writing together never exceed it.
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
  // Level 0 for a receiver that ended, level 3 for time-outs and errors.
  PlatformLog(gone ? 0 : 3, QStringLiteral("MessageBus: %1 to window %2 not delivered: %3")
                                .arg(what)
                                .arg(target)
                                .arg(why));
}

BusSendResult Transact(WindowHandle target, uint32_t sequence, const QByteArray& frame,
                       int timeoutMs, const QString& what) {
  BusSendResult result;
  // A negative time-out is clamped to 0: the connect, write and read are still tried once but
  // never waited for.
  QDeadlineTimer deadline(qMax(0, timeoutMs));
  QString why;
  Fd fd(ConnectTo(target, deadline, &why));
  if (fd.Get() < 0 || !WriteAll(fd.Get(), frame, deadline, &why)) {
    LogNotDelivered(target, what, why);
    return result;
  }
  BusFrameReader reader;
  while (true) {
    // Reads only as many bytes as the reader asks for next, feeding them until it yields a whole
    // frame.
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
        // Only a Reply that carries this send's sequence counts; any other frame leaves the send
        // not delivered.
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
      // While waiting, this thread still answers sends addressed to its windows, so a receiver
      // that sends back to us from inside its handler does not deadlock.
      if (BusWaiter::Wait(fd.Get(), POLLIN, deadline)) continue;
      why = QStringLiteral("time-out after %1 ms").arg(timeoutMs);
    } else {
      // n == 0: the receiver closed the connection before it answered.
      why = (n == 0 || errno == ECONNRESET) ? QStringLiteral("gone") : ErrnoText(errno);
    }
    LogNotDelivered(target, what, why);
    return result;
  }
}

}  // namespace

QList<WindowHandle> FindWindows(const QString& className, const QString& title) {
  const QString folder = BusFolder();
  QList<WindowInfo> found;
  if (!BusFolderUsable(folder)) return {};
  // QDir::Time lists the most recently modified descriptions first, which decides which match
  // FindWindow returns.
  const QFileInfoList files =
      QDir(folder).entryInfoList({QStringLiteral("*.info")}, QDir::Files, QDir::Time);
  for (const QFileInfo& file : files) {
    WindowInfo info;
    if (!ReadInfo(file, &info)) continue;
    if (!className.isEmpty() && info.className.compare(className, Qt::CaseInsensitive) != 0)
      continue;
    if (!title.isEmpty() && info.title.compare(title, Qt::CaseInsensitive) != 0) continue;
    if (!IsWindowAlive(info.handle)) {
      // Files are removed only when the recorded process no longer runs; a running process whose
      // socket does not accept keeps them.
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

quint64 NativeWindowIdOf(WindowHandle handle) {
  if (handle < kFirstHandle || handle > kLastHandle) return 0;
  WindowInfo info;
  // A missing or zero ID returns 0 without probing the socket.
  if (!ReadInfo(QFileInfo(InfoPath(handle)), &info) || !info.nativeId) return 0;
  // A description left behind by a crashed program names a window that is gone (or, worse,
  // that the desktop has given to someone else since).
  return IsWindowAlive(handle) ? info.nativeId : 0;
}

bool IsWindowAlive(WindowHandle handle) {
  {
    std::lock_guard lock(g_localMutex);
    // Windows of this process count as alive without a connection.
    if (g_local.count(handle)) return true;
  }
  if (handle < kFirstHandle || handle > kLastHandle) return false;
  // A missing socket file answers at once, without a connect attempt.
  if (!QFileInfo::exists(BusSocketPath(handle))) return false;
  QString why;
  // The probe connection is closed at once; a full listener queue can hold it here for up to
  // kConnectTimeoutMs while this thread's windows are served.
  Fd fd(ConnectTo(handle, QDeadlineTimer(kConnectTimeoutMs), &why));
  return fd.Get() >= 0;
}

BusSendResult SendCopyData(WindowHandle target, WindowHandle sender, quint32 id,
                           const QByteArray& data, int timeoutMs) {
  BusSendResult result;
  // Too large a record is refused before any connection and counts as not delivered.
  if (data.size() > qsizetype(kBusMaxBody - 4)) {
    PlatformLog(3, QStringLiteral("MessageBus: copy-data %1 of %2 bytes is above the limit")
                       .arg(id)
                       .arg(data.size()));
    return result;
  }
  if (TryLocalSend(
          target, [&](BusWindow* w) { return w->DispatchCopyData(sender, id, data); }, &result))
    return result;
  // The sequence ties the reply to this request (checked in Transact).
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
      // QPointer skips a window destroyed before the queued call runs; the queued call never runs
      // inside the caller, even on the same thread, and true is returned without waiting.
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
  // No answer is read: the descriptor closes as soon as the frame is written.
  if (fd.Get() < 0 ||
      !WriteAll(fd.Get(), EncodeMessage(BusKind::Post, NextSequence(), sender, target, msg, wParam, lParam),
                deadline, &why)) {
    LogNotDelivered(target, QStringLiteral("post ") + Describe(BusKind::Post, msg), why);
    return false;
  }
  return true;
}


}  // namespace hv
