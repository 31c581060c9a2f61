// One alive pass of the session list over many test viewers (hvtestviewer processes), against
// plain message-bus round trips to the same windows in the same run; then the same pass with one
// hung viewer among them; and, during every pass, the longest gap between the ticks of a timer
// on the GUI thread. See docs/benchmarks.md.
//
//   hv_alive_bench [--viewers 100] [--rounds 7] [--viewer path/to/hvtestviewer]
#include "agent/session/AliveCheck.h"
#include "agent/session/SessionList.h"
#include "platform/MessageBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using hv::session::AliveCheck;
using hv::session::SessionList;

constexpr quint32 kWmUser = 0x0400;  // a plain message the viewer answers 0 without doing anything
constexpr int kTickMs = 2;            // the GUI thread's timer

struct Viewer {
  std::unique_ptr<QProcess> proc;
  hv::WindowHandle window = 0;
};

std::unique_ptr<QProcess> StartViewer(const QString& program, int index, bool hung) {
  auto proc = std::make_unique<QProcess>();
  QStringList args{QStringLiteral("--hv-room"), QStringLiteral("bench-%1").arg(index), QStringLiteral("--hv-announce"),
                   QStringLiteral("none"), QStringLiteral("--hv-console-wait"), QStringLiteral("1"),
                   QStringLiteral("--hv-lifetime"), QStringLiteral("600")};
  if (hung) args << QStringLiteral("--hv-alive") << QStringLiteral("hang") << QStringLiteral("--hv-hang-ms") << QStringLiteral("60000");
  proc->setStandardErrorFile(QProcess::nullDevice());  // "no console window found", by design
  proc->start(program, args);
  return proc;
}

hv::WindowHandle WaitReady(QProcess& proc) {
  QByteArray out;
  for (int i = 0; i < 300 && !out.contains('\n'); ++i) {
    proc.waitForReadyRead(100);
    out += proc.readAllStandardOutput();
  }
  const int at = out.indexOf("READY handle=");
  return at < 0 ? 0 : out.mid(at + 13).split(' ').value(0).toUInt();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs work on a thread of its own while this (the GUI) thread turns its event loop with a
// 2 ms timer; the work's duration and the longest gap between two ticks meanwhile.
struct Timed {
  double ms = 0;
  double longestGapMs = 0;
};
template <typename Work>
Timed RunBesideGui(Work work) {
  Timed t;
  std::atomic<bool> done{false};
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(kTickMs);
  QElapsedTimer sinceTick;
  sinceTick.start();
  QObject::connect(&tick, &QTimer::timeout, [&] {
    t.longestGapMs = std::max(t.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
    sinceTick.restart();
    if (done) loop.quit();
  });
  tick.start();
  std::thread worker([&] {
    QElapsedTimer clock;
    clock.start();
    work();
    t.ms = clock.nsecsElapsed() / 1e6;
    done = true;
  });
  loop.exec();
  worker.join();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int count = 100, rounds = 7;
  QString program = QStringLiteral(HV_TESTVIEWER_PATH);
  const QStringList a = app.arguments();
  for (int i = 1; i + 1 < a.size(); i += 2) {
    if (a[i] == QLatin1String("--viewers")) count = std::clamp(a[i + 1].toInt(), 2, 500);
    else if (a[i] == QLatin1String("--rounds")) rounds = std::clamp(a[i + 1].toInt(), 1, 100);
    else if (a[i] == QLatin1String("--viewer")) program = a[i + 1];
    else {
      std::fprintf(stderr, "usage: hv_alive_bench [--viewers N] [--rounds N] [--viewer path]\n");
      return 2;
    }
  }
  // A bus of our own: nothing here reaches the user's programs.
  QTemporaryDir runtime;
  qputenv("HV_RUNTIME_DIR", runtime.path().toUtf8());

  // count answering viewers, and one more that hangs on the probe.
  QElapsedTimer startClock;
  startClock.start();
  std::vector<Viewer> viewers(count + 1);
  for (int i = 0; i <= count; ++i) viewers[i].proc = StartViewer(program, i, i == count);
  for (int i = 0; i <= count; ++i) {
    viewers[i].window = WaitReady(*viewers[i].proc);
    if (!viewers[i].window) {
      std::fprintf(stderr, "viewer %d did not start (%s)\n", i, qPrintable(program));
      return 1;
    }
  }
  std::printf("%d hvtestviewer processes (+1 hung) started in %.1f s\n", count, startClock.elapsed() / 1000.0);

  SessionList plain, withHung;
  for (int i = 0; i < count; ++i) {
    const QString room = QStringLiteral("bench-%1").arg(i);
    plain.AddOrUpdateItem(hv::session::kKindUnknown, room, viewers[i].window, {}, room);
    // The hung viewer takes the middle place of the second list.
    const int j = i == count / 2 ? count : i;
    withHung.AddOrUpdateItem(hv::session::kKindUnknown, QStringLiteral("bench-%1").arg(j), viewers[j].window, {}, room);
  }
  // The GUI thread reads the list whenever it changes, as the list window does.
  for (SessionList* l : {&plain, &withHung})
    QObject::connect(l, &SessionList::changed, &app, [l] { (void)l->Items(); }, Qt::QueuedConnection);

  // The console's own probe and window test.
  const quint32 alived = hv::RegisterWindowMessage(QStringLiteral("RM_APPLICATION_ALIVED"));
  const auto probe = [alived](hv::session::Window w) {
    const hv::BusSendResult r = hv::SendBusMessage(w, 0, alived, 0, 0, hv::kBusAliveTimeoutMs);
    return AliveCheck::ProbeResult{r.delivered, r.result};
  };
  const auto exists = [](hv::session::Window w) { return hv::IsWindowAlive(w); };
  int removed = 0;
  AliveCheck plainCheck(plain, probe, exists, [&](hv::session::ItemId) { ++removed; });
  AliveCheck hungCheck(withHung, probe, exists, [&](hv::session::ItemId) { ++removed; });

  int failedTrips = 0;
  const auto roundTrips = [&] {
    for (int i = 0; i < count; ++i)
      if (!hv::SendBusMessage(viewers[i].window, 0, kWmUser, 0, 0, hv::kBusAliveTimeoutMs).delivered) ++failedTrips;
  };
  const auto pass = [](SessionList& list, AliveCheck& check) {
    list.RequestAliveCheck();
    check.RunPass();
  };

  RunBesideGui(roundTrips);  // warm-up: connections, page cache, the peers' first messages
  RunBesideGui([&] { pass(plain, plainCheck); });
  std::vector<double> trip, passMs;
  double gap = 0;
  for (int r = 0; r < rounds; ++r) {
    trip.push_back(RunBesideGui(roundTrips).ms);
    const Timed p = RunBesideGui([&] { pass(plain, plainCheck); });
    passMs.push_back(p.ms);
    gap = std::max(gap, p.longestGapMs);
  }
  const Timed hung = RunBesideGui([&] { pass(withHung, hungCheck); });
  gap = std::max(gap, hung.longestGapMs);

  const double tripMed = Median(trip), passMed = Median(passMs);
  int misses = 0;
  for (const auto& item : withHung.Items()) misses += item.MissCount;
  std::printf("viewers                      %d\n", count);
  std::printf("rounds                       %d (medians below)\n", rounds);
  std::printf("%d plain round trips         %8.1f ms\n", count, tripMed);
  std::printf("one alive pass               %8.1f ms\n", passMed);
  std::printf("pass ratio                   %8.2f   (target <= 1.5)\n", tripMed > 0 ? passMed / tripMed : 0);
  std::printf("pass with one hung viewer    %8.1f ms\n", hung.ms);
  std::printf("  beyond its %d ms time-out %8.1f ms (a pass costs %.1f ms)\n", hv::kBusAliveTimeoutMs,
              hung.ms - hv::kBusAliveTimeoutMs, passMed);
  std::printf("  misses counted             %d (the hung viewer's)\n", misses);
  std::printf("longest GUI-thread gap       %8.1f ms (timer every %d ms; target <= 50)\n", gap, kTickMs);
  if (failedTrips || removed) std::printf("note: %d round trips failed, %d items removed\n", failedTrips, removed);

  for (Viewer& v : viewers) v.proc->kill();
  for (Viewer& v : viewers) v.proc->waitForFinished(3000);
  return 0;
}
