// Hostile peers against the real signed-in console: blocks of every size up to the bus limit for
// every identifier the console handles and for unknown ones, unterminated texts and lying
// lengths, clients that send and vanish before the answer, a peer that never answers the
// console's own sends, and a flood of sends and posts. Throughout, the console answers by its
// rules (malformed 1, unknown 1, 0 while it closes), its GUI thread keeps answering a bus round
// trip quickly, a well-behaved test viewer stays listed and can still announce itself, and the
// posts queued behind a busy GUI thread stop at their cap.
#include "platform/BusFrame.h"
#include "platform/MessageBus.h"
#include "platform/WindowMessages.h"
#include "tests/e2e/ConsoleHarness.h"
#include "tests/e2e/TestPeer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using e2e::Peer;

QString Str(const char* s) { return QString::fromUtf8(s); }
const QString kWorkStep = Str("CMainFrame::EnterStep(3)");
constexpr quint32 kWmCommand = 0x0111;
constexpr quint64 kTrayLogout = 2013;
constexpr quint32 kUnknownId = 1999;       // no identifier of the product
constexpr quint32 kUnknownMessage = 0x7F00;  // a private message nobody outside may post
constexpr int kHeader = 136;
constexpr int kPayloadLimit = 1048572;  // the bus body limit less the identifier
// A round trip through the console's GUI thread must come back within this, whatever the abuse.
constexpr int kResponsiveMs = 1500;

hv::WindowHandle ConsoleWindow() { return hv::FindWindow(QString(), Str("Helvora Agent")); }

// UTF-16LE text into a fixed slot (zero-filled, cut to leave the terminating zero).
void PutText(QByteArray& out, int offset, int units, const QString& text) {
  for (int i = 0; i < units; ++i) {
    const char16_t u = i < units - 1 && i < text.size() ? text.at(i).unicode() : 0;
    qToLittleEndian<char16_t>(u, out.data() + offset + 2 * i);
  }
}

// A header (value, declared length, 64-unit key) followed by the payload.
QByteArray Block(const QString& key, const QByteArray& payload) {
  QByteArray out(kHeader, '\0');
  qToLittleEndian<quint32>(quint32(payload.size()), out.data() + 4);
  PutText(out, 8, 64, key);
  return out + payload;
}

// ViewerInfo, 676 bytes: GUID 68 units at 0, kind at 136, name 128 units at 140, code 140 units at 396.
QByteArray ViewerInfo(const QString& guid, int kind, const QString& name) {
  QByteArray out(676, '\0');
  PutText(out, 0, 68, guid);
  qToLittleEndian<qint32>(kind, out.data() + 136);
  PutText(out, 140, 128, name);
  return out;
}

// ChatSessionRecord, 768 bytes in place of the header: room, GUID and name, 128 units each.
QByteArray ChatRecord(const QString& room, const QString& guid) {
  QByteArray out(768, '\0');
  PutText(out, 0, 128, room);
  PutText(out, 256, 128, guid);
  return out;
}

// One copy-data round trip through the console's GUI thread; its time, or -1 when it was not
// answered 1.
qint64 RoundTripMs(hv::WindowHandle console = ConsoleWindow()) {
  QElapsedTimer t;
  t.start();
  const hv::BusSendResult r = hv::SendCopyData(console, 0, kUnknownId, {}, 10000);
  return r.delivered && r.result == 1 ? t.elapsed() : -1;
}

// The number of sessions the list showed last (-1 before it showed any).
int LastShown(const Console& console) {
  const QString log = console.Log();
  const QString tail = Str(" session(s) shown");
  const qsizetype end = log.lastIndexOf(tail);
  if (end < 0) return -1;
  const qsizetype start = log.lastIndexOf(Str("CDlgSessionWnd : "), end);
  return start < 0 ? -1 : log.mid(start + 17, end - start - 17).toInt();
}

bool WaitShown(const Console& console, int n, int timeoutMs) {
  return QTest::qWaitFor([&] { return LastShown(console) == n; }, timeoutMs);
}

qint64 ProcessRssKb(qint64 pid) {
  QFile f(Str("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

qint64 ConsolePid() {
  QFile f(hv::BusFolder() + Str("/%1.info").arg(ConsoleWindow()));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("pid=")) return line.mid(4).toLongLong();
  return -1;
}

// A window that takes every connection and never answers: its handlers block (as a hung program
// does) until the test ends. It lives on a thread of its own so the test goes on meanwhile.
class HungWindow {
 public:
  HungWindow() {
    m_thread.reset(QThread::create([this] {
      hv::BusWindow window(Str("HVHungPeer"), Str("Hung peer"));
      auto hang = [this] {
        m_hits.fetch_add(1);
        m_gate.tryAcquire(1, 60000);
        return 0;
      };
      window.SetCopyDataHandler([hang](hv::WindowHandle, quint32, const QByteArray&) { return hang(); });
      window.SetMessageHandler([hang](hv::WindowHandle, quint32, quint64, qint64) { return hang(); });
      m_handle = window.Open() ? window.Handle() : 0;
      m_opened.release();
      QEventLoop loop;
      while (!m_stop.load()) loop.processEvents(QEventLoop::AllEvents, 50);
    }));
    m_thread->start();
    m_opened.acquire();
  }
  ~HungWindow() {
    m_stop.store(true);
    m_gate.release(100000);
    m_thread->wait(10000);
  }
  hv::WindowHandle Handle() const { return m_handle; }
  int Hits() const { return m_hits.load(); }

 private:
  std::unique_ptr<QThread> m_thread;
  QSemaphore m_opened, m_gate;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_hits{0};
  std::atomic<hv::WindowHandle> m_handle{0};
};

class HostilePeerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    console = std::make_unique<Console>(sim.HttpPort());
    console->WriteSettings(0x3);  // no logout or close question
    console->SetEnv(Str("HV_SESSION_CHECK_MS"), Str("1000"));
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
    ASSERT_TRUE(console->WaitLog(kWorkStep, 25000)) << "the console never reached the work step";
    viewer = std::make_unique<Peer>(Str(HV_TESTVIEWER_PATH),
                                    QStringList{Str("--hv-room"), Str("room-v"), Str("--hv-guid"),
                                                Str("{11111111-2222-3333-4444-555555555555}"), Str("--hv-name"),
                                                Str("Kim")},
                                    console->RootDir() + Str("/viewer.jsonl"));
    ASSERT_TRUE(viewer->Ready());
    ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 1 session(s) shown"), 10000));
  }
  void TearDown() override {
    if (HasFailure() && console)
      std::cerr << "---- console log (tail) ----\n" << console->Log().right(6000).toStdString() << std::endl;
    viewer.reset();
    if (console && console->Running()) {
      console->Post(hv::WM_CLOSE);
      console->WaitExit(10000);
    }
    console.reset();
  }

  // After any abuse: the console still runs, answers quickly, keeps probing the viewer (so it is
  // still listed), takes a normal announcement, and a logout closes the viewer.
  void ExpectStillServing() {
    ASSERT_TRUE(console->Running()) << "the console died";
    const qint64 rt = RoundTripMs();
    EXPECT_GE(rt, 0) << "the console no longer answers";
    EXPECT_LT(rt, kResponsiveMs);
    const int probes = viewer->ProbesAnswered();
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->ProbesAnswered() > probes; }, 8000))
        << "the console stopped probing the viewer: it is no longer listed";
    EXPECT_EQ(viewer->Command("send 1304"), Str("ok delivered=1 result=1"));
    const qsizetype mark = console->Log().size();
    ASSERT_TRUE(console->Post(kWmCommand, kTrayLogout));
    EXPECT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 0 session(s) shown"), 15000, mark));
    EXPECT_TRUE(viewer->WaitExit(10000));
    EXPECT_TRUE(viewer->Received(1306));
    EXPECT_TRUE(console->Running());
  }

  e2e::Simulator sim;
  std::unique_ptr<Console> console;
  std::unique_ptr<Peer> viewer;
};

// Every identifier the console handles, and unknown ones, with blocks of every interesting size
// from nothing to the bus limit: around the header, around header plus record, odd sizes, and
// far beyond the record. The fill bytes leave every text unterminated and make the header's
// declared length a lie (0x41414141 and 0xFFFFFFFF). Short blocks are answered 1 with a log line,
// unknown identifiers 1, a block above the limit is not delivered, and the console keeps
// answering in time after each identifier.
TEST_F(HostilePeerE2E, EveryIdentifierAtEverySizeIsAnsweredByTheRules) {
  struct Row {
    quint32 id;
    int need;    // the smallest block that decodes (0: the block is not read)
    int answer;  // the answer to a block that decodes
  };
  const Row rows[] = {
      {1102, 0, 1},       {1106, 0, 1},       {1201, 0, 1},   {1202, kHeader, 1},
      {1209, 768, 1},     {1210, 768, 1},     {1301, 0, 1},   {1302, kHeader + 676, 1},
      {1304, kHeader + 676, 1}, {1306, kHeader + 676, 1}, {1308, kHeader + 1024, 1},
      {1315, kHeader + 24, 1},  {1318, kHeader + 676, 1}, {1330, 0, 1},
      {1333, kHeader + 1040, 1}, {1334, kHeader + 4, -1},  // no session has its voice chat on
      {1353, kHeader + 1040, 1},
  };
  const quint32 unknown[] = {0, 1, 1103, 1203, kUnknownId, 2000, 2100, 0x7E59, 0xFFFFFFFFu};
  const hv::WindowHandle target = ConsoleWindow();
  ASSERT_NE(target, 0u);

  auto sizesFor = [](int need) {
    QList<int> sizes{0, 1, 2, 3, kHeader - 1, kHeader, kHeader + 1, 4095, 65536, kPayloadLimit};
    if (need > kHeader + 1) sizes << need - 1 << need << need + 1;
    return sizes;
  };
  int malformed = 0;
  for (const Row& row : rows) {
    for (int size : sizesFor(row.need)) {
      for (char fill : {'A', '\xFF'}) {
        const hv::BusSendResult r = hv::SendCopyData(target, 0, row.id, QByteArray(size, fill), 10000);
        ASSERT_TRUE(r.delivered) << row.id << " size " << size;
        const int expected = size < row.need ? 1 : row.answer;
        malformed += size < row.need ? 1 : 0;
        EXPECT_EQ(r.result, expected) << row.id << " size " << size << " fill " << int(fill);
      }
    }
    const qint64 rt = RoundTripMs();
    EXPECT_GE(rt, 0) << "no answer after " << row.id;
    EXPECT_LT(rt, kResponsiveMs) << "after " << row.id;
  }
  for (quint32 id : unknown)
    for (int size : {0, 1, kHeader, 4096, kPayloadLimit}) {
      const hv::BusSendResult r = hv::SendCopyData(target, 0, id, QByteArray(size, 'A'), 10000);
      ASSERT_TRUE(r.delivered) << id << " size " << size;
      EXPECT_EQ(r.result, 1) << id << " size " << size;
    }
  // One byte beyond the limit never reaches a handler.
  EXPECT_FALSE(hv::SendCopyData(target, 0, 1302, QByteArray(kPayloadLimit + 1, 'A'), 10000).delivered);

  // Each refusal was logged, naming what was wrong.
  ASSERT_TRUE(console->WaitLog(Str("copy-data 4294967295 (1048572 bytes) is not a known identifier"), 5000));
  const QString log = console->Log();
  EXPECT_TRUE(log.contains(
      Str("copy-data RM_VIEWER_READY (1302): block of 811 bytes is shorter than the 136-byte header and the 676-byte ViewerInfo")));
  EXPECT_TRUE(log.contains(Str("copy-data RM_CHAT_CLOSED_HV60 (1210): block of 767 bytes is shorter than the 768-byte ChatSessionRecord")));
  EXPECT_TRUE(log.contains(Str("copy-data 2000 (136 bytes) carries no header and is not handled")));
  EXPECT_EQ(console->CountLog(Str("is shorter than")), malformed);
  // The junk chat and viewer items the blocks made (their window is 0) are gone again.
  EXPECT_TRUE(WaitShown(*console, 1, 8000)) << LastShown(*console);
  ExpectStillServing();
}

// Clients that vanish: a whole copy-data frame and gone before the answer, half a frame and gone,
// garbage, and a frame addressed to another window. The console runs what arrived whole, drops
// the rest with a log line, and the window the vanished sender named is removed at the next pass.
TEST_F(HostilePeerE2E, ClientsThatSendAndVanishBeforeTheAnswer) {
  const hv::WindowHandle target = ConsoleWindow();
  const QString path = hv::BusSocketPath(target);
  const hv::WindowHandle gone = 0x7FFFFF01;  // a window nobody opened
  const QByteArray ready = hv::EncodeCopyData(
      1, gone, target, 1302,
      Block(Str("room-gone"), ViewerInfo(Str("{99999999-0000-0000-0000-000000000000}"), 2, Str("Gone"))));
  auto sendAndDrop = [&](const QByteArray& bytes) {
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(2000)) return false;
    s.write(bytes);
    s.flush();
    s.waitForBytesWritten(2000);
    s.abort();
    return true;
  };
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(sendAndDrop(ready)) << i;
    ASSERT_TRUE(sendAndDrop(ready.left(24 + 100))) << i;                  // inside the body
    ASSERT_TRUE(sendAndDrop(ready.left(10))) << i;                        // inside the header
    ASSERT_TRUE(sendAndDrop(QByteArray(64, '\x5A'))) << i;                // garbage
    ASSERT_TRUE(sendAndDrop(hv::EncodeCopyData(2, gone, target + 1, kUnknownId, {}))) << i;
  }
  EXPECT_TRUE(console->WaitLog(Str("CopyData RM_VIEWER_READY (szKey =room-gone"), 5000));
  EXPECT_TRUE(console->WaitLog(Str("disconnected mid-frame"), 5000));
  EXPECT_TRUE(console->WaitLog(Str("bad magic"), 5000));
  EXPECT_TRUE(console->WaitLog(Str("addressed to window"), 5000));
  const qint64 rt = RoundTripMs();
  EXPECT_GE(rt, 0);
  EXPECT_LT(rt, kResponsiveMs);
  // The vanished sender's item went; the viewer stays.
  EXPECT_TRUE(console->WaitLog(Str("IsValidWindow Error! WM_REMOVE_ITEM Delete item"), 8000));
  EXPECT_TRUE(WaitShown(*console, 1, 8000)) << LastShown(*console);
  ExpectStillServing();
}

// A listed viewer that never answers anything. The console's GUI thread sends it a close (a
// chat of its room reports its end) and waits its 5 s time-out, not more; meanwhile other
// clients flood it with sends (served inside that wait) and posts (held for the event loop
// up to the cap, the rest dropped with a log line). The alive check probes the hung viewer with
// its 3 s time-out and removes it; the GUI thread answers quickly all along; memory stays put.
TEST_F(HostilePeerE2E, HungPeerAndFloodOfSendsAndPosts) {
  const hv::WindowHandle target = ConsoleWindow();
  const qint64 pid = ConsolePid();
  ASSERT_GT(pid, 0);
  HungWindow hung;
  ASSERT_NE(hung.Handle(), 0u);
  const QString hungGuid = Str("{77777777-0000-0000-0000-000000000000}");
  const QByteArray info = Block(Str("room-hung"), ViewerInfo(hungGuid, 2, Str("Hung")));
  ASSERT_EQ(hv::SendCopyData(target, hung.Handle(), 1302, info, 5000).result, 1);
  ASSERT_EQ(hv::SendCopyData(target, hung.Handle(), 1304, info, 5000).result, 1);
  ASSERT_TRUE(WaitShown(*console, 2, 5000));
  const qint64 rssBefore = ProcessRssKb(pid);

  // The chat of the hung viewer's room reports its end: the console closes the viewer and waits.
  std::atomic<bool> closeDone{false};
  qint64 closeMs = 0;
  hv::BusSendResult closeResult;
  std::thread closer([&] {
    QElapsedTimer t;
    t.start();
    closeResult = hv::SendCopyData(target, 0, 1210, ChatRecord(Str("room-hung"), Str("{CCCCCCCC-0000-0000-0000-000000000000}")), 30000);
    closeMs = t.elapsed();
    closeDone.store(true);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return hung.Hits() > 0 || closeDone.load(); }, 5000));

  std::atomic<int> posts{0}, sends{0}, sendsAnswered{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> flood;
  for (int k = 0; k < 3; ++k)
    flood.emplace_back([&] {
      while (!stop.load()) posts += hv::PostBusMessage(target, 0, kUnknownMessage, 0, 0) ? 1 : 0;
    });
  for (int k = 0; k < 2; ++k)
    flood.emplace_back([&, k] {
      const QByteArray junk(k == 0 ? 3 : 900, 'A');
      while (!stop.load()) {
        const hv::BusSendResult r = hv::SendCopyData(target, 0, k == 0 ? 1302u : 1306u, junk, 5000);
        ++sends;
        sendsAnswered += r.delivered && r.result == 1 ? 1 : 0;
      }
    });
  qint64 worst = 0;
  int roundTrips = 0;
  QElapsedTimer floodClock;
  floodClock.start();
  while (floodClock.elapsed() < 9000) {
    const qint64 rt = RoundTripMs(target);
    if (rt < 0) worst = 1000000;
    worst = std::max(worst, rt);
    ++roundTrips;
    QTest::qWait(20);
  }
  stop.store(true);
  for (std::thread& t : flood) t.join();
  closer.join();
  std::cerr << "flood: " << posts.load() << " posts, " << sends.load() << " sends, " << roundTrips
            << " round trips, worst " << worst << " ms, close " << closeMs << " ms, console RSS "
            << ProcessRssKb(pid) - rssBefore << " kB more\n";

  // The close waited for the hung viewer as long as its time-out and no longer.
  ASSERT_TRUE(closeDone.load());
  EXPECT_TRUE(closeResult.delivered);
  EXPECT_EQ(closeResult.result, 1);
  EXPECT_GE(closeMs, 4500);
  EXPECT_LT(closeMs, 9000);
  EXPECT_TRUE(console->Log().contains(Str("SendMessagetoProcess : copy-data 1306 to %1 not taken within 5000 ms").arg(hung.Handle())));
  // The GUI thread answered throughout, also inside its own wait.
  EXPECT_LT(worst, kResponsiveMs);
  EXPECT_GT(sends.load(), 100);
  // A flooding client may now and then find no room in the listen queue for a second.
  EXPECT_GE(sendsAnswered.load() * 100, sends.load() * 99);
  // The posts held behind the wait stopped at their cap.
  EXPECT_GT(posts.load(), 4096);
  EXPECT_TRUE(console->Log().contains(Str("posts waiting")));
  const qint64 rssAfter = ProcessRssKb(pid);
  EXPECT_LT(rssAfter - rssBefore, 64 * 1024) << rssBefore << " kB before, " << rssAfter << " kB after";

  // The hung viewer is gone from the list, by the close or by the alive check; the viewer stays.
  EXPECT_TRUE(WaitShown(*console, 1, 20000)) << LastShown(*console);
  ExpectStillServing();
}

// While the console closes, whatever a program sends is answered 0; a hung listed peer costs
// the close its time-out and no more.
TEST_F(HostilePeerE2E, WhileClosingEverythingIsAnsweredZero) {
  const hv::WindowHandle target = ConsoleWindow();
  HungWindow hung;
  ASSERT_NE(hung.Handle(), 0u);
  const QByteArray info =
      Block(Str("room-hung"), ViewerInfo(Str("{77777777-0000-0000-0000-000000000000}"), 2, Str("Hung")));
  ASSERT_EQ(hv::SendCopyData(target, hung.Handle(), 1302, info, 5000).result, 1);
  ASSERT_EQ(hv::SendCopyData(target, hung.Handle(), 1304, info, 5000).result, 1);
  ASSERT_TRUE(WaitShown(*console, 2, 5000));
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(console->Post(hv::WM_CLOSE));
  // The console now waits on the hung viewer's close: a send meanwhile is served, and answered 0.
  bool sawZero = false;
  while (!sawZero && console->Running() && clock.elapsed() < 8000) {
    const hv::BusSendResult r =
        hv::SendCopyData(target, 0, 1304, Block(Str("room-late"), ViewerInfo(Str("{late}"), 2, Str("Late"))), 2000);
    sawZero = r.delivered && r.result == 0;
    if (!sawZero) QTest::qWait(20);
  }
  EXPECT_TRUE(sawZero) << "no send was answered 0 while the console closed";
  EXPECT_TRUE(console->WaitExit(15000));
  EXPECT_LT(clock.elapsed(), 14000);
  EXPECT_FALSE(console->Log().contains(Str("room-late")));
}

}  // namespace
