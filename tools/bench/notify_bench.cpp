// The notification pop-up under a flood: what adding one notice costs with 300 pending, against
// adding one to a pop-up that holds a single notice, in the same process and the same rounds.
// The very first notice (into an empty pop-up, which then shows its window and opens its bus
// window) is measured too and printed beside it. Each measured add is Show() plus the event processing and the repaint it causes; the notice is
// deleted again (unmeasured) so the count stays put. Prints medians and the ratio (target <= 2).
//
//   QT_QPA_PLATFORM=offscreen build/stage/hv_notify_bench [--pending 300] [--adds 200] [--rounds 5]
#include "platform/Paths.h"
#include "skin/NotifyPopup.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

CNotifyData* Notice(int number) {
  auto* d = new CNotifyData;
  d->number = number;
  d->kind = number % 3;
  d->title = QStringLiteral("Support request");
  d->text = QStringLiteral("Customer %1 is asking for support.").arg(number);
  return d;
}

// Adds and deletes one notice `adds` times; returns the add times in microseconds.
std::vector<double> Measure(CNotifyPopup& popup, int& next, int adds) {
  std::vector<double> us;
  QElapsedTimer t;
  for (int i = 0; i < adds; ++i) {
    const int number = ++next;
    t.start();
    popup.Show(Notice(number), 1);
    QApplication::processEvents();
    popup.repaint();
    us.push_back(t.nsecsElapsed() / 1000.0);
    popup.DeleteItem(number);
    QApplication::processEvents();
  }
  return us;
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

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir runtime;  // the pop-up's bus window goes here, never into the user's folder
  setenv("HV_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
  QApplication app(argc, argv);
  skin::ApplyStyle(app, QString());
  const int pending = Arg(argc, argv, "--pending", 300);
  const int adds = Arg(argc, argv, "--adds", 200);
  const int rounds = Arg(argc, argv, "--rounds", 5);

  CNotifyPopup empty, one, many;
  for (CNotifyPopup* p : {&empty, &one, &many}) p->SetNotifySound(false);
  int next = 0;
  one.Show(Notice(++next), 1);
  for (int i = 0; i < pending; ++i) many.Show(Notice(++next), 1);
  QApplication::processEvents();
  Measure(empty, next, 20);
  Measure(one, next, 20);  // warm both: fonts, style polish, the bus window
  Measure(many, next, 20);

  std::vector<double> first, base, loaded;
  for (int r = 0; r < rounds; ++r) {
    const std::vector<double> f = Measure(empty, next, adds);
    const std::vector<double> b = Measure(one, next, adds);
    const std::vector<double> l = Measure(many, next, adds);
    first.insert(first.end(), f.begin(), f.end());
    base.insert(base.end(), b.begin(), b.end());
    loaded.insert(loaded.end(), l.begin(), l.end());
    std::printf("round %d: first %8.1f us, with 1 pending %8.1f us, with %d pending %8.1f us\n", r + 1, Median(f),
                Median(b), pending, Median(l));
  }
  const double mb = Median(base), ml = Median(loaded);
  std::printf("platform: %s; adds per round: %d; rounds: %d\n", qPrintable(QGuiApplication::platformName()), adds,
              rounds);
  std::printf("median first notice            %8.1f us  (window shown each time)\n", Median(first));
  std::printf("median add with 1 pending      %8.1f us\n", mb);
  std::printf("median add with %3d pending    %8.1f us\n", pending, ml);
  std::printf("ratio against the first notice %.2f\n", ml / Median(first));
  std::printf("ratio %.2f (against 1 pending; target <= 2)  %s\n", ml / mb, ml / mb <= 2 ? "OK" : "TARGET MISSED");
  return 0;
}
