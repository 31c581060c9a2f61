// A second program for the message-bus and single-instance tests.
//   hv_bus_peer serve <class> <title> [announce-to-handle]
//     opens a bus window, prints "HANDLE <n>", answers:
//       copy-data 7  -> payload size;  copy-data 99 -> sleeps 3 s, then 5 (a hung receiver)
//       RM_APPLICATION_ALIVED -> 1;  WM_CLOSE -> ends;  other messages -> lParam * 2
//     with an announce handle it posts RM_APPLICATION_OPENED (wParam its handle, lParam 3).
//       copy-data 98 -> runs a nested event loop for 6 s (a modal dialog), then answers 6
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
#include <QFile>
#include <QEventLoop>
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
  window.SetCopyDataHandler([](hv::WindowHandle, quint32 id, const QByteArray& data) -> qint32 {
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
  window.SetMessageHandler([&](hv::WindowHandle, quint32 msg, quint64, qint64 lParam) -> qint32 {
    if (msg == alived) return 1;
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
