// Baseline for the start-up benchmark: the least a Qt Widgets program does to show a window
// of the console's size. Prints "shown <CLOCK_MONOTONIC ns>" once show() has returned, the point
// where the console logs its first window, and then stays up until it is terminated (or for
// --lifetime seconds). The show event comes earlier, inside show(): before the native window is
// mapped and before the accessibility bridge hears of the window (which opens the session bus
// on X11), both of which the console's stamp includes.
//
// With --text the window also holds one line of text in the font family the programs use, laid
// out before the show: the least a window with any text does, font database included. The
// benchmarks print it as a second, informative baseline.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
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
  QApplication::setApplicationName(QStringLiteral("Helvora Minimal"));

  const QStringList args = QApplication::arguments();
  const int at = args.indexOf(QStringLiteral("--lifetime"));
  if (at > 0 && at + 1 < args.size()) {
    bool ok = false;
    const int seconds = args.at(at + 1).toInt(&ok);
    if (ok && seconds > 0) QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  }

  constexpr int kWidth = 484;
  constexpr int kHeight = 621;
  QWidget w(nullptr, Qt::Window | Qt::FramelessWindowHint);
  w.resize(kWidth, kHeight);
  if (args.contains(QStringLiteral("--text"))) {
    auto* label = new QLabel(QStringLiteral("Helvora Agent 6.0"), &w);
    QFont font = label->font();
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(10);
    label->setFont(font);
    label->move(20, 20);
    label->adjustSize();  // the text's layout: font database, font engine, shaping
  }
  if (QScreen* screen = QGuiApplication::primaryScreen())
    w.move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  w.show();
  // Python's time.monotonic() reads the same clock, so the script can subtract directly.
  std::printf("shown %lld\n", MonotonicNs());
  std::fflush(stdout);
  return app.exec();
}
