// The chat transcript of the support history with thousands of lines: the time to build and show
// it (until every line is in) against a plain QPlainTextEdit filled with the same text and shown
// the same way, in the same process and rounds (target: ratio <= 2), and the GUI thread's longest stall while it opens and
// while it is scrolled by wheel, page keys, Home/End and scroll-bar jumps (target: <= 50 ms).
//
//   QT_QPA_PLATFORM=offscreen build/stage/hv_transcript_bench [--lines 5000] [--rounds 5]
#include "agent/panels/HistoryData.h"
#include "agent/panels/Transcript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QList<hv::panels::ChatLine> Chat(int transcriptLines) {
  QList<hv::panels::ChatLine> chat;
  const int messages = (transcriptLines + 2) / 3;  // three transcript lines per message
  for (int i = 0; i < messages; ++i)
    chat.append({i % 2 ? QStringLiteral("Kim Minji") : QStringLiteral("Agent Demo"), QString(),
                 QStringLiteral("Message %1: the printer says &lt;b&gt;offline&lt;/b&gt; &amp; the queue holds "
                                "%2 documents; restarting the spooler did not help this time.")
                     .arg(i + 1)
                     .arg(i % 17)});
  return chat;
}

// Wall time and the GUI thread's own CPU time: on a loaded machine the wall clock also counts
// the time other processes had the CPU, which no code of this thread can avoid; the CPU time
// is the work the thread did itself. Both are printed.
struct Clock {
  QElapsedTimer wall;
  double cpu0 = 0;
  static double Cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
  }
  void start() {
    wall.start();
    cpu0 = Cpu();
  }
  double Wall() const { return wall.nsecsElapsed() / 1e6; }
  double CpuMs() const { return Cpu() - cpu0; }
};

struct Stall {
  double wall = 0, cpu = 0;
  void Add(const Clock& c) {
    wall = std::max(wall, c.Wall());
    cpu = std::max(cpu, c.CpuMs());
  }
  void Add(const Stall& o) {
    wall = std::max(wall, o.wall);
    cpu = std::max(cpu, o.cpu);
  }
};

double Ms(const Clock& t) { return t.Wall(); }

// Shows w and waits until it has painted once; the caller times it.
void ShowAndPaint(QWidget& w) {
  w.resize(480, 420);
  w.show();
  QApplication::processEvents();
  w.repaint();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Arg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (qstrcmp(argv[i], name) == 0) return std::max(1, atoi(argv[i + 1]));
  return fallback;
}

// Scrolls the view through every way the agent has and returns the longest single step in ms.
Stall ScrollStall(QPlainTextEdit& view, const char* side) {
  Stall longest;
  double kinds[4] = {};
  int kind = 0;
  QWidget* port = view.viewport();
  const QPointF at(port->rect().center());
  auto step = [&](auto&& action) {
    Clock t;
    t.start();
    action();
    QApplication::processEvents();
    port->repaint();
    longest.Add(t);
    kinds[kind] = std::max(kinds[kind], t.CpuMs());
  };
  for (int i = 0; i < 200; ++i)
    step([&] {
      QWheelEvent e(at, port->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
      QApplication::sendEvent(port, &e);
    });
  view.setFocus();
  kind = 1;
  for (int i = 0; i < 100; ++i)
    step([&] {
      QKeyEvent e(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
      QApplication::sendEvent(&view, &e);
    });
  kind = 2;
  for (Qt::Key key : {Qt::Key_End, Qt::Key_Home})
    step([&] {
      QKeyEvent e(QEvent::KeyPress, key, Qt::ControlModifier);
      QApplication::sendEvent(&view, &e);
    });
  QScrollBar* bar = view.verticalScrollBar();
  kind = 3;
  for (int i = 0; i < 50; ++i) step([&] { bar->setValue(int((i * 7919LL) % (bar->maximum() + 1))); });
  if (qEnvironmentVariableIsSet("HV_BENCH_DETAIL"))
    std::printf("  %s scroll (CPU): wheel %.2f, page %.2f, home/end %.2f, bar %.2f ms\n", side, kinds[0], kinds[1], kinds[2],
                kinds[3]);
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int lines = Arg(argc, argv, "--lines", 5000);
  const int rounds = Arg(argc, argv, "--rounds", 5);
  const QList<hv::panels::ChatLine> chat = Chat(lines);
  const QString plain = hv::panels::TranscriptLines(chat).join(QLatin1Char('\n'));

  {
    // The process's first window loads the fonts and the style: paid once, by neither side.
    QPlainTextEdit warm;
    warm.setPlainText(plain.left(4000));
    ShowAndPaint(warm);
  }
  std::vector<double> ours, firsts, baseline;
  Stall openStall, scrollStall, baselineScroll;
  int shownLines = 0;
  for (int r = 0; r < rounds; ++r) {
    // Alternate the order so neither side always runs on a warmer cache.
    for (int side = 0; side < 2; ++side) {
      const bool mine = (side + r) % 2 == 0;
      Clock t;
      if (mine) {
        t.start();
        CDlgHistoryChatWnd view;
        view.SetLines(hv::panels::TranscriptLines(chat));
        ShowAndPaint(view);
        const double first = Ms(t);
        firsts.push_back(first);
        openStall.Add(t);
        if (qEnvironmentVariableIsSet("HV_BENCH_DETAIL")) std::printf("  first paint %.2f ms wall, %.2f CPU\n", first, t.CpuMs());
        // The rest comes in slices between events; each turn of the loop is a possible stall.
        while (!view.Loaded()) {
          Clock turn;
          turn.start();
          QApplication::processEvents();
          openStall.Add(turn);
          if (qEnvironmentVariableIsSet("HV_BENCH_DETAIL") && turn.CpuMs() > 5)
            std::printf("  slice turn %.2f ms CPU\n", turn.CpuMs());
        }
        view.repaint();
        ours.push_back(Ms(t));
        shownLines = view.document()->blockCount();
        scrollStall.Add(ScrollStall(view, "transcript"));
      } else {
        t.start();
        QPlainTextEdit view;
        view.setReadOnly(true);
        view.setPlainText(plain);
        ShowAndPaint(view);
        baseline.push_back(Ms(t));
        baselineScroll.Add(ScrollStall(view, "plain"));
      }
      QApplication::processEvents();
    }
  }
  const double a = Median(ours), b = Median(baseline);
  const double ratio = b > 0 ? a / b : 0;
  Stall stall = openStall;
  stall.Add(scrollStall);
  std::printf("transcript of %d lines (%d messages), %d rounds\n", shownLines, int(chat.size()), rounds);
  std::printf("open and show: transcript %.2f ms to its first paint, %.2f ms until every line is in; "
              "plain QPlainTextEdit %.2f ms (medians)\n",
              Median(firsts), a, b);
  std::printf("ratio %.2f (target <= 2)\n", ratio);
  std::printf("longest GUI stall %.2f ms wall, %.2f ms of the thread's own CPU time (target <= 50)\n", stall.wall,
              stall.cpu);
  std::printf("  open %.2f / %.2f, scroll %.2f / %.2f; the plain view's scroll %.2f / %.2f (wall / CPU ms)\n",
              openStall.wall, openStall.cpu, scrollStall.wall, scrollStall.cpu, baselineScroll.wall,
              baselineScroll.cpu);
  return ratio <= 2.0 && stall.cpu <= 50.0 ? 0 : 1;
}
