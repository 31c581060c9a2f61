// The real-time waiting list with 2000 waiting customers: from the list answer's arrival (its
// text handed to the list's worker) to the rows painted, against filling a plain QTableView
// (QStandardItemModel) with the same rows and painting it, in the same process and rounds. While
// the list's fetch runs, a 1 ms timer on the GUI thread records the longest gap between its
// ticks: the longest time the window could not answer the agent. Prints medians and the ratio
// (target <= 2) and the longest gap (target <= 50 ms).
//
//   QT_QPA_PLATFORM=offscreen build/tests/bin/hv_waitlist_bench [--rows 2000] [--rounds 7]
#include "agent/control/GlobalData.h"
#include "agent/panels/SupportRequestList.h"
#include "agent/panels/WaitTabSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QString Answer(int rows) {
  QString text = QStringLiteral("<RESULT><RETCODE>100</RETCODE>");
  static const int kTypes[] = {1, 2, 4, 6};
  for (int i = 0; i < rows; ++i) {
    const int waited = (i * 37) % 3600;
    text += QStringLiteral("<supportType>%1</supportType><guid>RQ-%2</guid><clientName>Customer %3</clientName>"
                           "<clientTel>010-%4-%5</clientTel><createdDt>2024-05-02 %6:%7:%8</createdDt>"
                           "<waitedDt>%9</waitedDt>")
                .arg(kTypes[i % 4])
                .arg(i + 1, 6, 10, QLatin1Char('0'))
                .arg(i + 1)
                .arg(1000 + i % 9000)
                .arg(2000 + (i * 7) % 8000)
                .arg(9 + (i / 3600) % 10, 2, 10, QLatin1Char('0'))
                .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0'))
                .arg(QStringLiteral("%1:%2").arg(waited / 60, 2, 10, QLatin1Char('0')).arg(waited % 60, 2, 10, QLatin1Char('0')));
  }
  return text + QStringLiteral("</RESULT>");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 2000, rounds = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QByteArray a(argv[i]);
    if (a == "--rows") rows = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  QApplication app(argc, argv);
  g_pGlobalData = new GlobalData();
  const QString text = Answer(rows);
  const hv::waiting::SupportRequestList parsed = hv::waiting::ParseSupportRequestList(text);
  if (parsed.rows.size() != rows) {
    std::fprintf(stderr, "the answer parsed to %lld rows, not %d\n", qint64(parsed.rows.size()), rows);
    return 1;
  }

  std::vector<double> parseMs;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer p;
    p.start();
    const auto again = hv::waiting::ParseSupportRequestList(text);
    parseMs.push_back(p.nsecsElapsed() / 1e6);
    if (again.rows.size() != rows) return 1;
  }
  std::vector<double> listMs, plainMs;
  double longestGapMs = 0;
  for (int round = 0; round < rounds; ++round) {
    {
      CWaitWndTabSupport tab;
      tab.resize(480, 420);
      tab.show();
      QApplication::processEvents();
      tab.SetFetchers([&text] { return QVariant::fromValue(hv::waiting::ParseSupportRequestList(text)); },
                      [](const QString&) { return QVariant(); });
      QElapsedTimer gap;
      double worst = 0;
      QTimer ticker;
      ticker.setInterval(1);
      QObject::connect(&ticker, &QTimer::timeout, [&] {
        worst = std::max(worst, gap.nsecsElapsed() / 1e6);
        gap.restart();
      });
      QElapsedTimer t;
      t.start();
      gap.start();
      ticker.start();
      tab.Refresh();
      // One batch of events at a time: the timed overload keeps dispatching for its whole time
      // while the 1 ms ticker keeps it busy, which held the clock up to 5 ms past the rows.
      while (tab.CurrentState() != CWaitWndTabSupport::State::Rows) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      tab.View()->viewport()->repaint();
      const double ms = t.nsecsElapsed() / 1e6;
      worst = std::max(worst, gap.nsecsElapsed() / 1e6);
      ticker.stop();
      if (tab.Count() != rows) {
        std::fprintf(stderr, "the list shows %d rows, not %d\n", tab.Count(), rows);
        return 1;
      }
      if (round > 0) listMs.push_back(ms);  // the first round warms the caches
      if (round > 0) longestGapMs = std::max(longestGapMs, worst);
    }
    {
      QTableView view;
      view.resize(480, 420);
      view.show();
      QApplication::processEvents();
      QElapsedTimer t;
      t.start();
      auto* model = new QStandardItemModel(0, 4, &view);
      for (const auto& r : parsed.rows)
        model->appendRow({new QStandardItem(r.clientName), new QStandardItem(r.clientTel), new QStandardItem(r.createdDt),
                          new QStandardItem(r.waitedDt)});
      view.setModel(model);
      view.viewport()->repaint();
      const double ms = t.nsecsElapsed() / 1e6;
      if (round > 0) plainMs.push_back(ms);
    }
    QApplication::processEvents();
  }
  const double list = Median(listMs), plain = Median(plainMs);
  std::printf("waiting list, %d customers: answer to rows painted %.2f ms (median of %d)\n", rows, list, rounds - 1);
  std::printf("  of which reading the answer (on the list's worker) %.2f ms\n", Median(parseMs));
  std::printf("plain QTableView, same rows: filled and painted %.2f ms\n", plain);
  std::printf("ratio %.2f (target <= 2)\n", plain > 0 ? list / plain : 0.0);
  std::printf("longest GUI-thread gap during the fetch %.1f ms (target <= 50)\n", longestGapMs);
  delete g_pGlobalData;
  g_pGlobalData = nullptr;
  return 0;
}
