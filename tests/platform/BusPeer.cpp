// A second program for the message-bus and single-instance tests.
//   hv_bus_peer serve <class> <title> [announce-to-handle]
//     opens a bus window, prints "HANDLE <n>", answers:
//       copy-data 7  -> payload size;  copy-data 99 -> sleeps 3 s, then 5 (a hung receiver)
//       RM_APPLICATION_ALIVED -> 1;  WM_CLOSE -> ends;  other messages -> lParam * 2
//     with an announce handle it posts RM_APPLICATION_OPENED (wParam its handle, lParam 3).
//       copy-data 98 -> runs a nested event loop for 6 s (a modal dialog), then answers 6
//     programs that talk back (the sender is the window that sent the frame):
//       copy-data 50 -> inside its handler sends copy-data 51 back to the sender and answers
//                       100 + that answer (-1 when it was not delivered): a viewer answering a
//                       close with a send of its own
//       RM_APPLICATION_FOREGROUND -> inside its handler sends RM_APPLICATION_OPENED (wParam its
//                       handle, lParam 3) back and answers 100 + that answer, as the report tool
//       copy-data 60 -> payload int32 depth: depth 0 answers 0; else sends copy-data 60 with
//                       depth - 1 back to the sender and answers that answer + 1 (-1000 when it
//                       was not delivered)
//       copy-data 70 -> payload int32 n: once the handler has returned, posts WM_USER + 7 with
//                       wParam 0 .. n-1 to the sender, one after the other
//       copy-data 71 -> the same posts, sent inside the handler before it answers
//       copy-data 80 -> 300 ms after the handler returned, sends copy-data 81 to the sender
//                       (time-out 5 s) and prints "SENTBACK <delivered 0/1> <elapsed ms>"
//   hv_bus_peer hold-lock <name>
//     takes the single-instance lock, prints "LOCKED" or "BUSY" and waits to be killed.
//   hv_bus_peer foreign <socket path> <uid>
//     (run as root) binds the socket, becomes the given user, then listens: a receiver that
//     belongs to another user. Prints "LISTENING", then "GOT <n>" for every n bytes received,
//     and answers each whole frame with a reply of 1.
// Either way it ends by itself after 20 s so no test leaves it behind.
#include "platform/MessageBus.h"
#include "platform/SingleInstance.h"
#include "platform/WindowMessages.h"

#include "platform/BusFrame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QtEndian>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int ServeAsAnotherUser(const QByteArray& path, uid_t uid) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || size_t(path.size()) >= sizeof(addr.sun_path)) return 4;
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 5;
  // The kernel records the listener's credentials at listen(): those of the other user.
  if (::setgid(uid) != 0 || ::setuid(uid) != 0) return 6;
  if (::listen(fd, 8) != 0) return 7;
  std::printf("LISTENING\n");
  std::fflush(stdout);
  while (true) {
    const int client = ::accept(fd, nullptr, nullptr);
    if (client < 0) return 8;
    char header[hv::kBusHeaderSize];
    size_t have = 0;
    ssize_t n = 0;
    while (have < sizeof(header) && (n = ::read(client, header + have, sizeof(header) - have)) > 0)
      have += size_t(n);
    if (have > 0) {
      std::printf("GOT %zu\n", have);
      std::fflush(stdout);
      uint32_t sequence = 0;
      if (have >= 12) std::memcpy(&sequence, header + 8, 4);  // little-endian on this machine
      const QByteArray reply =
          hv::EncodeBusFrame(hv::BusKind::Reply, sequence, 0, 0, QByteArray("\1\0\0\0", 4));
      (void)!::write(client, reply.constData(), size_t(reply.size()));
    }
    ::close(client);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
  if (args.size() >= 3 && args[1] == QStringLiteral("hold-lock")) {
    hv::SingleInstanceLock lock(args[2]);
    std::printf("%s\n", lock.TryAcquire() ? "LOCKED" : "BUSY");
    std::fflush(stdout);
    return app.exec();
  }
  if (args.size() >= 4 && args[1] == QStringLiteral("foreign")) {
    ::alarm(20);
    return ServeAsAnotherUser(QFile::encodeName(args[2]), uid_t(args[3].toUInt()));
  }
  if (args.size() < 4 || args[1] != QStringLiteral("serve")) return 1;

  hv::BusWindow window(args[2], args[3]);
  const quint32 alived = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_ALIVED));
  const quint32 foreground = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_FOREGROUND));
  const quint32 opened = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_OPENED));
  window.SetCopyDataHandler([&](hv::WindowHandle sender, quint32 id, const QByteArray& data) -> qint32 {
    const hv::WindowHandle me = window.Handle();
    if (id == 50) {
      const hv::BusSendResult r = hv::SendCopyData(sender, me, 51, "closing", 10000);
      return r.delivered ? 100 + r.result : -1;
    }
    if (id == 60) {
      const qint32 depth = data.size() >= 4 ? qFromLittleEndian<qint32>(data.constData()) : 0;
      if (depth <= 0) return 0;
      char next[4];
      qToLittleEndian<qint32>(depth - 1, next);
      const hv::BusSendResult r = hv::SendCopyData(sender, me, 60, QByteArray(next, 4), 10000);
      return r.delivered ? r.result + 1 : -1000;
    }
    if (id == 70) {
      const qint32 n = data.size() >= 4 ? qFromLittleEndian<qint32>(data.constData()) : 0;
      QTimer::singleShot(0, [sender, me, n] {
        for (qint32 i = 0; i < n; ++i) hv::PostBusMessage(sender, me, hv::WM_USER + 7, quint64(i), 0);
      });
      return 1;
    }
    if (id == 71) {
      const qint32 n = data.size() >= 4 ? qFromLittleEndian<qint32>(data.constData()) : 0;
      for (qint32 i = 0; i < n; ++i) hv::PostBusMessage(sender, me, hv::WM_USER + 7, quint64(i), 0);
      return 1;
    }
    if (id == 80) {
      QTimer::singleShot(300, [sender, me] {
        QElapsedTimer clock;
        clock.start();
        const hv::BusSendResult r = hv::SendCopyData(sender, me, 81, {}, 5000);
        std::printf("SENTBACK %d %lld\n", r.delivered ? 1 : 0, static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
      });
      return 1;
    }
    if (id == 98) {
      // A handler that opens a modal dialog: events keep flowing while it waits for the user.
      QEventLoop modal;
      QTimer::singleShot(6000, &modal, &QEventLoop::quit);
      modal.exec();
      return 6;
    }
    if (id == 99) {
      QThread::sleep(3);
      return 5;
    }
    return id == 7 ? qint32(data.size()) : 1;
  });
  window.SetMessageHandler([&](hv::WindowHandle sender, quint32 msg, quint64, qint64 lParam) -> qint32 {
    if (msg == alived) return 1;
    if (msg == foreground) {
      const hv::BusSendResult r =
          hv::SendBusMessage(sender, window.Handle(), opened, window.Handle(), 3, 10000);
      return r.delivered ? 100 + r.result : -1;
    }
    if (msg == hv::WM_CLOSE) {
      QCoreApplication::quit();
      return 0;
    }
    return qint32(lParam * 2);
  });
  if (!window.Open()) return 3;
  std::printf("HANDLE %u\n", window.Handle());
  std::fflush(stdout);
  if (args.size() >= 5) {
    hv::PostBusMessage(args[4].toUInt(), window.Handle(),
                       hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_OPENED)),
                       window.Handle(), 3);
  }
  return app.exec();
}
