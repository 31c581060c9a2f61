// Baseline for the pop-up benchmark: the least a Qt Widgets program does to show a window when
// a line arrives on a socket. It connects to 127.0.0.1:PORT (--socket PORT); for each line "show"
// it shows a small top-most tool window in the corner of the work area, without taking the
// keyboard as the pop-up does, and prints "shown <CLOCK_MONOTONIC ns>" right after show();
// "hide" hides it and prints "hidden <ns>". It ends when the socket closes.
//
// A program of its own rather than a mode of hv_minimal_qt: the network library would otherwise
// load into the start-up baseline too.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTcpSocket>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

long long MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Helvora Minimal Popup"));

  const QStringList args = QApplication::arguments();
  const int at = args.indexOf(QStringLiteral("--socket"));
  bool ok = false;
  const int port = at > 0 && at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
  if (!ok || port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: hv_minimal_popup --socket PORT\n");
    return 2;
  }

  QWidget popup(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  popup.setAttribute(Qt::WA_ShowWithoutActivating);
  popup.resize(340, 160);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    popup.move(area.right() - 12 - popup.width(), area.bottom() - 12 - popup.height());
  }

  QTcpSocket socket;
  QObject::connect(&socket, &QTcpSocket::readyRead, &popup, [&] {
    while (socket.canReadLine()) {
      const QByteArray line = socket.readLine().trimmed();
      if (line == "show") {
        popup.show();
        std::printf("shown %lld\n", MonotonicNs());
      } else if (line == "hide") {
        popup.hide();
        std::printf("hidden %lld\n", MonotonicNs());
      }
      std::fflush(stdout);
    }
  });
  QObject::connect(&socket, &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!socket.waitForConnected(5000)) {
    std::fprintf(stderr, "cannot connect to 127.0.0.1:%d\n", port);
    return 1;
  }
  return app.exec();
}
