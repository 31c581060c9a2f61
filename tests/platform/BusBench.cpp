// Round trips over the message bus against a plain Unix-socket echo, measured in one run.
//   hv_bus_bench [rounds]
// Both sides connect once per round trip, as the bus does: the baseline writes a 44-byte
// request and reads a 28-byte answer from an echo thread; the bus sends a message to a window
// served by another thread of this process. Prints both rates and their ratio (bus / plain).
#include "platform/MessageBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_un Address(const QString& path) {
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  std::memcpy(addr.sun_path, name.constData(), size_t(qMin<qsizetype>(name.size(), sizeof(addr.sun_path) - 1)));
  return addr;
}

bool ReadFully(int fd, char* buf, size_t n) {
  size_t have = 0;
  while (have < n) {
    const ssize_t r = ::read(fd, buf + have, n - have);
    if (r <= 0) return false;
    have += size_t(r);
  }
  return true;
}

double PlainEchoPerSecond(const QString& path, int rounds) {
  const sockaddr_un addr = Address(path);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listener, 32) != 0)
    return 0;
  std::thread echo([listener, rounds] {
    char buf[44];
    for (int i = 0; i < rounds; ++i) {
      const int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) return;
      if (ReadFully(c, buf, 44)) (void)!::write(c, buf, 28);
      ::close(c);
    }
  });
  QElapsedTimer clock;
  clock.start();
  char buf[44] = {};
  for (int i = 0; i < rounds; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) break;
    (void)!::write(fd, buf, 44);
    ReadFully(fd, buf, 28);
    ::close(fd);
  }
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  echo.join();
  ::close(listener);
  return rounds / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? qMax(1, std::atoi(argv[1])) : 2000;
  QTemporaryDir dir;
  qputenv("HV_RUNTIME_DIR", dir.path().toLocal8Bit());

  const double plain = PlainEchoPerSecond(dir.path() + QStringLiteral("/echo.sock"), rounds);

  // The receiving window lives on a thread of its own with its event loop.
  std::atomic<hv::WindowHandle> handle{0};
  QThread receiver;
  hv::BusWindow* window = nullptr;
  QObject::connect(&receiver, &QThread::started, [&] {
    window = new hv::BusWindow(QStringLiteral("bench"), QStringLiteral("bench"));
    window->SetMessageHandler([](hv::WindowHandle, quint32, quint64, qint64 l) { return qint32(l); });
    if (window->Open()) handle = window->Handle();
  });
  receiver.start();
  while (!handle) QThread::msleep(1);
  QElapsedTimer clock;
  clock.start();
  int delivered = 0;
  for (int i = 0; i < rounds; ++i)
    delivered += hv::SendBusMessage(handle, 0, 0x0400, 0, i, hv::kBusAliveTimeoutMs).delivered ? 1 : 0;
  const double bus = rounds / (double(clock.nsecsElapsed()) / 1e9);
  QMetaObject::invokeMethod(window, [&] { delete window; }, Qt::BlockingQueuedConnection);
  receiver.quit();
  receiver.wait();

  std::printf("plain echo: %.0f round trips/s\nmessage bus: %.0f round trips/s (%d of %d answered)\n"
              "ratio bus/plain: %.2f\n",
              plain, bus, delivered, rounds, plain > 0 ? bus / plain : 0.0);
  return delivered == rounds ? 0 : 1;
}
