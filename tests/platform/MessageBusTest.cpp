#include "platform/BusFrame.h"
#include "platform/LogSink.h"
#include "platform/MessageBus.h"
#include "platform/WindowMessages.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSet>
#include <QtEndian>

#include <QtEndian>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kClass = QStringLiteral("Afx:400000:0");
const QString kTitle = QStringLiteral("Helvora Agent");

// A real second process that owns one bus window.
class Peer {
 public:
  explicit Peer(const QStringList& extra = {}) {
    m_process.setProgram(QStringLiteral(HV_BUS_PEER));
    m_process.setArguments(QStringList{QStringLiteral("serve"), kClass, kTitle} + extra);
    m_process.start();
    QDeadlineTimer deadline(10000);
    while (!m_process.canReadLine() && !deadline.hasExpired()) m_process.waitForReadyRead(100);
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith("HANDLE ")) handle = line.mid(7).toUInt();
  }
  ~Peer() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(3000);
    }
  }
  bool WaitForExit() { return m_process.waitForFinished(5000); }
  void Kill() {
    m_process.kill();
    m_process.waitForFinished(3000);
  }
  qint64 Pid() const { return m_process.processId(); }
  // The next line the peer prints, or an empty text when none comes in time.
  QByteArray NextLine(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine() && !deadline.hasExpired()) {
      m_process.waitForReadyRead(20);
      QCoreApplication::processEvents();
    }
    return m_process.readLine().trimmed();
  }
  QString Log() {
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
  }

  hv::WindowHandle handle = 0;

 private:
  QProcess m_process;
  QByteArray m_stderr;
};

class MessageBusTest : public ::testing::Test {
 protected:
  hvtest::ScopedRuntimeDir runtime;
};

// The platform log lines of this process while it lives.
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard lock(s_mutex);
    s_lines.clear();
    hv::SetLogSink(&LogCapture::Sink);
  }
  ~LogCapture() { hv::SetLogSink(nullptr); }
  QString Text() const {
    std::lock_guard lock(s_mutex);
    return s_lines.join(QLatin1Char('\n'));
  }

 private:
  static void Sink(int level, const QString& line) {
    std::lock_guard lock(s_mutex);
    s_lines.append(QString::number(level) + QLatin1Char(' ') + line);
  }
  static inline std::mutex s_mutex;
  static inline QStringList s_lines;
};

QByteArray Int32(qint32 value) {
  char bytes[4];
  qToLittleEndian<qint32>(value, bytes);
  return QByteArray(bytes, 4);
}

TEST_F(MessageBusTest, RoundTripWithAnotherProcess) {
  Peer peer;
  ASSERT_NE(peer.handle, 0u);
  EXPECT_LE(peer.handle, 0x7FFFFFFFu) << "handles are written with %d";

  EXPECT_EQ(hv::FindWindow({}, kTitle), peer.handle);
  EXPECT_EQ(hv::FindWindow(kClass, {}), peer.handle);
  EXPECT_EQ(hv::FindWindow(kClass, QStringLiteral("helvora agent")), peer.handle);
  EXPECT_EQ(hv::FindWindow(QStringLiteral("Helvora Help by KESTRIX"), {}), 0u);
  EXPECT_TRUE(hv::IsWindowAlive(peer.handle));

  const QByteArray record(676, 'r');
  hv::BusSendResult r = hv::SendCopyData(peer.handle, 0, 7, record, 5000);
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 676);
  r = hv::SendCopyData(peer.handle, 0, hv::copydata::RM_AGENT_ACTIVATE, {}, 5000);
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 1);

  const quint32 alived = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_ALIVED));
  r = hv::SendBusMessage(peer.handle, 0, alived, 0, 0, 3000);
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 1);
  r = hv::SendBusMessage(peer.handle, 0, hv::WM_USER + 1, 0, -21, 3000);
  EXPECT_EQ(r.result, -42);
}

TEST_F(MessageBusTest, RegisteredMessageArrivesWithTheSameNumber) {
  hv::BusWindow mine(QStringLiteral("Helvora Report"), QStringLiteral("report"));
  quint32 gotMsg = 0;
  quint64 gotW = 0;
  qint64 gotL = 0;
  mine.SetMessageHandler([&](hv::WindowHandle, quint32 msg, quint64 w, qint64 l) {
    gotMsg = msg;
    gotW = w;
    gotL = l;
    return 0;
  });
  ASSERT_TRUE(mine.Open());

  Peer peer({QString::number(mine.Handle())});
  ASSERT_NE(peer.handle, 0u);
  ASSERT_TRUE(hvtest::SpinUntil([&] { return gotMsg != 0; }));
  EXPECT_EQ(gotMsg, hv::RegisterWindowMessage(QStringLiteral("RM_APPLICATION_OPENED")));
  EXPECT_EQ(gotW, peer.handle);
  EXPECT_EQ(gotL, 3);
}

TEST_F(MessageBusTest, RegisteredNumbersAreDistinctAndInRange) {
  QSet<quint32> seen;
  for (const char* name : {hv::RM_APPLICATION_OPENED, hv::RM_APPLICATION_CLOSED,
                           hv::RM_APPLICATION_ALIVED, hv::RM_APPLICATION_FOREGROUND,
                           hv::RM_APPLICATION_TOPMOST}) {
    const quint32 n = hv::RegisterWindowMessage(QLatin1String(name));
    EXPECT_GE(n, hv::WM_REGISTERED_FIRST);
    EXPECT_LE(n, hv::WM_REGISTERED_LAST);
    EXPECT_EQ(n, hv::RegisterWindowMessage(QLatin1String(name).toString().toLower()));
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 5);
}

TEST_F(MessageBusTest, SendToOwnWindowOnThisThreadDoesNotDeadlock) {
  hv::BusWindow mine(kClass, kTitle);
  mine.SetCopyDataHandler([](hv::WindowHandle, quint32 id, const QByteArray&) { return qint32(id); });
  ASSERT_TRUE(mine.Open());
  const hv::BusSendResult r = hv::SendCopyData(mine.Handle(), mine.Handle(), 1102, {}, 1000);
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 1102);
}

TEST_F(MessageBusTest, HungPeerTimesOut) {
  Peer peer;
  ASSERT_NE(peer.handle, 0u);
  QElapsedTimer clock;
  clock.start();
  const hv::BusSendResult r = hv::SendCopyData(peer.handle, 0, 99, {}, 500);
  EXPECT_FALSE(r.delivered);
  EXPECT_LT(clock.elapsed(), 2500);
  EXPECT_TRUE(hv::IsWindowAlive(peer.handle)) << "a hung window still exists";
}

TEST_F(MessageBusTest, ExitedOrKilledPeerIsNotAlive) {
  Peer closed;
  Peer killed;
  ASSERT_NE(closed.handle, 0u);
  ASSERT_NE(killed.handle, 0u);

  EXPECT_TRUE(hv::PostBusMessage(closed.handle, 0, hv::WM_CLOSE, 0, 0));
  ASSERT_TRUE(closed.WaitForExit());
  killed.Kill();  // leaves its socket and description behind

  LogCapture log;
  for (hv::WindowHandle h : {closed.handle, killed.handle}) {
    EXPECT_FALSE(hv::IsWindowAlive(h));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(hv::SendCopyData(h, 0, 1306, "x", 1000).delivered);
    EXPECT_LT(clock.elapsed(), 500) << "a window that is gone costs no time-out";
    EXPECT_TRUE(log.Text().contains(QStringLiteral("copy-data 1306 to window %1 not delivered: gone").arg(h)))
        << log.Text().toStdString();
    EXPECT_FALSE(hv::PostBusMessage(h, 0, hv::WM_USER, 0, 0));
  }
  EXPECT_EQ(hv::FindWindow({}, kTitle), 0u);
  EXPECT_TRUE(QDir(hv::BusFolder()).entryList(QDir::Files | QDir::System).isEmpty())
      << "the crashed peer's files are cleaned up by the search";
}

TEST_F(MessageBusTest, HandlerInAModalLoopStillAnswersWhileAStalledClientIsDropped) {
  Peer peer;
  ASSERT_NE(peer.handle, 0u);
  // Another client stops in the middle of a frame while the handler below waits for its user.
  QLocalSocket stalled;
  stalled.connectToServer(hv::BusSocketPath(peer.handle));
  ASSERT_TRUE(stalled.waitForConnected(1000));
  stalled.write(hv::EncodeCopyData(1, 0, peer.handle, 7, "abc").left(30));
  ASSERT_TRUE(stalled.waitForBytesWritten(1000));

  // The handler runs a modal loop for 6 s, longer than the 5 s stall limit of a client.
  const hv::BusSendResult r = hv::SendCopyData(peer.handle, 0, 98, {}, 15000);
  EXPECT_TRUE(r.delivered) << peer.Log().toStdString();
  EXPECT_EQ(r.result, 6);
  EXPECT_TRUE(hvtest::SpinUntil([&] { return peer.Log().contains(QLatin1String("stalled mid-frame")); }, 3000))
      << peer.Log().toStdString();
}

TEST_F(MessageBusTest, ReceiverOfAnotherUserGetsNothing) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can start a receiver as another user";
  // The bus folder is ours; the socket in it is served by a process of another user.
  const hv::WindowHandle handle = 0x1234567;
  QProcess foreign;
  foreign.start(QStringLiteral(HV_BUS_PEER),
                {QStringLiteral("foreign"), hv::BusSocketPath(handle), QStringLiteral("65534")});
  ASSERT_TRUE(foreign.waitForReadyRead(10000));
  ASSERT_EQ(foreign.readLine().trimmed(), QByteArray("LISTENING"));

  EXPECT_FALSE(hv::IsWindowAlive(handle));
  EXPECT_FALSE(hv::SendCopyData(handle, 0, 7, QByteArray(676, 'r'), 3000).delivered);
  EXPECT_FALSE(hv::SendBusMessage(handle, 0, hv::WM_USER, 0, 0, 3000).delivered);
  EXPECT_FALSE(hv::PostBusMessage(handle, 0, hv::WM_USER, 0, 0));
  foreign.waitForReadyRead(500);
  EXPECT_TRUE(foreign.readAll().isEmpty()) << "not one byte may reach another user's receiver";
  foreign.kill();
  foreign.waitForFinished(3000);
}

// Programs that talk back: a send that waits for its answer serves the sends addressed to the
// windows of its thread, so a handler that answers with a send of its own does not stall.
TEST_F(MessageBusTest, ReplyBySendDoesNotStallEitherProgram) {
  const quint32 foreground = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_FOREGROUND));
  const quint32 opened = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_OPENED));
  hv::BusWindow mine(kClass, kTitle);
  QStringList got;
  mine.SetCopyDataHandler([&](hv::WindowHandle, quint32 id, const QByteArray& data) {
    got << QStringLiteral("copy-data %1 %2").arg(id).arg(QString::fromLatin1(data));
    return qint32(7);
  });
  mine.SetMessageHandler([&](hv::WindowHandle, quint32 msg, quint64 w, qint64 l) {
    if (msg == opened) got << QStringLiteral("opened %1 %2").arg(w).arg(l);
    return qint32(9);
  });
  ASSERT_TRUE(mine.Open());
  Peer peer;
  ASSERT_NE(peer.handle, 0u);

  // The viewer answers a close with a send; the report tool answers a foreground request
  // with "RM_APPLICATION_OPENED".
  QElapsedTimer clock;
  clock.start();
  hv::BusSendResult r = hv::SendCopyData(peer.handle, mine.Handle(), 50, {}, 10000);
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 107);
  r = hv::SendBusMessage(peer.handle, mine.Handle(), foreground, 0, 0, 10000);
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 109);
  EXPECT_LT(clock.elapsed(), 2000) << "both exchanges complete well inside the time-out";
  EXPECT_EQ(got, (QStringList{QStringLiteral("copy-data 51 closing"),
                              QStringLiteral("opened %1 3").arg(peer.handle)}));
}

TEST_F(MessageBusTest, SendsNestBackAndForthBetweenTwoPrograms) {
  hv::BusWindow mine(kClass, kTitle);
  int deepest = 0;
  mine.SetCopyDataHandler([&](hv::WindowHandle sender, quint32 id, const QByteArray& data) -> qint32 {
    if (id != 60) return -5;
    const qint32 depth = qFromLittleEndian<qint32>(data.constData());
    deepest = qMax(deepest, depth);
    if (depth <= 0) return 0;
    const hv::BusSendResult r = hv::SendCopyData(sender, mine.Handle(), 60, Int32(depth - 1), 10000);
    return r.delivered ? r.result + 1 : -1000;
  });
  ASSERT_TRUE(mine.Open());
  Peer peer;
  ASSERT_NE(peer.handle, 0u);

  QElapsedTimer clock;
  clock.start();
  // this -> peer -> this -> peer ... twelve sends deep, each waiting inside the previous handler
  const hv::BusSendResult r = hv::SendCopyData(peer.handle, mine.Handle(), 60, Int32(12), 10000);
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 12);
  EXPECT_EQ(deepest, 11);
  EXPECT_LT(clock.elapsed(), 3000);
  // Both programs are fine afterwards.
  EXPECT_EQ(hv::SendCopyData(peer.handle, 0, 7, "abc", 3000).result, 3);
}

TEST_F(MessageBusTest, PostsFromOneSenderArriveInOrder) {
  constexpr int kBurst = 300;
  hv::BusWindow mine(kClass, kTitle);
  QList<quint64> order;
  mine.SetMessageHandler([&](hv::WindowHandle, quint32 msg, quint64 w, qint64) {
    if (msg == hv::WM_USER + 7) {
      order.append(w);
      // A receiver slowed by its handlers lets the burst pile up.
      QThread::msleep(order.size() == 1 ? 400 : 1);
    }
    return qint32(0);
  });
  ASSERT_TRUE(mine.Open());
  Peer peer;
  ASSERT_NE(peer.handle, 0u);
  QList<quint64> expected;
  for (int i = 0; i < kBurst; ++i) expected.append(quint64(i));

  // 70: the burst comes after the answer; 71: inside the handler, while we wait for the answer
  // (those posts wait for our event loop, then come in order).
  for (quint32 command : {70u, 71u}) {
    order.clear();
    ASSERT_TRUE(hv::SendCopyData(peer.handle, mine.Handle(), command, Int32(kBurst), 10000).delivered)
        << command;
    EXPECT_TRUE(order.isEmpty()) << command << ": no post runs inside a send";
    ASSERT_TRUE(hvtest::SpinUntil([&] { return order.size() >= kBurst; }, 15000))
        << command << ": " << order.size() << " posts arrived\n" << peer.Log().toStdString();
    EXPECT_EQ(order, expected) << command;
  }
}

// A listener that accepts nobody and reads nothing: a hung program whose queue is full.
class DeafListener {
 public:
  explicit DeafListener(hv::WindowHandle handle) {
    const QByteArray path = QFile::encodeName(hv::BusSocketPath(handle));
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
         ::listen(m_fd, 1) == 0;
  }
  ~DeafListener() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool ok = false;

 private:
  int m_fd = -1;
};

TEST_F(MessageBusTest, HungPeerCostsItsTimeOutAndNoMore) {
  LogCapture log;
  hv::BusWindow mine(kClass, kTitle);
  QElapsedTimer clock;
  qint64 servedAt = -1;
  mine.SetCopyDataHandler([&](hv::WindowHandle, quint32 id, const QByteArray&) {
    if (id == 81) servedAt = clock.elapsed();
    return qint32(1);
  });
  ASSERT_TRUE(mine.Open());
  Peer hung;
  Peer other;
  ASSERT_NE(hung.handle, 0u);
  ASSERT_NE(other.handle, 0u);

  // The other program sends to us while we wait for the hung one: it is served meanwhile.
  ASSERT_TRUE(hv::SendCopyData(other.handle, mine.Handle(), 80, {}, 3000).delivered);
  clock.start();
  const hv::BusSendResult r = hv::SendCopyData(hung.handle, mine.Handle(), 99, {}, 1500);
  const qint64 cost = clock.elapsed();
  EXPECT_FALSE(r.delivered);
  EXPECT_GE(cost, 1400);
  EXPECT_LT(cost, 2300);
  EXPECT_GE(servedAt, 0) << "the other program's send was served while we waited";
  EXPECT_LT(servedAt, 1400);
  const QByteArray sentBack = other.NextLine(5000);
  EXPECT_TRUE(sentBack.startsWith("SENTBACK 1 ")) << sentBack.toStdString();
  EXPECT_LT(sentBack.mid(11).toInt(), 1000) << "the other program did not wait for our time-out";
  EXPECT_TRUE(log.Text().contains(QStringLiteral("3 MessageBus: copy-data 99 to window %1 not delivered: time-out").arg(hung.handle)))
      << log.Text().toStdString();

  // A peer that dies while we wait for its answer: not delivered at once.
  Peer dying;
  ASSERT_NE(dying.handle, 0u);
  const qint64 pid = dying.Pid();
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid_t(pid), SIGKILL);
  });
  clock.restart();
  EXPECT_FALSE(hv::SendCopyData(dying.handle, 0, 99, {}, 10000).delivered);
  EXPECT_LT(clock.elapsed(), 2000);
  killer.join();

  // A receiver that stops reading: a large record never blocks past the time-out.
  const hv::WindowHandle deafHandle = 0x2345678;
  DeafListener deaf(deafHandle);
  ASSERT_TRUE(deaf.ok);
  for (int i = 0; i < 3; ++i) {  // the first ones fill its queue; then connecting alone waits
    clock.restart();
    EXPECT_FALSE(hv::SendCopyData(deafHandle, 0, 1001, QByteArray(1000000, 's'), 800).delivered);
    EXPECT_LT(clock.elapsed(), 1500) << i;
  }
}

QByteArray RawHeader(uint16_t kind, uint32_t target, uint32_t length) {
  QByteArray h = hv::EncodeBusFrame(hv::BusKind::Post, 1, 0, target, {});
  qToLittleEndian<uint16_t>(kind, h.data() + 6);
  qToLittleEndian<uint32_t>(length, h.data() + 20);
  return h;
}

TEST_F(MessageBusTest, HostileClientsAreDroppedAndTheReceiverKeepsServing) {
  Peer peer;
  ASSERT_NE(peer.handle, 0u);
  QByteArray flood;
  for (int i = 0; i < 300; ++i)
    flood += hv::EncodeMessage(hv::BusKind::Post, i + 1, 0, peer.handle, hv::WM_USER, 0, 0);

  struct Case {
    const char* name;
    QByteArray bytes;
    bool weHangUp;      // the client disconnects itself in the middle of a frame
    const char* logged;
  } cases[] = {
      {"garbage", QByteArray(64, '\x5a'), false, "bad magic"},
      {"huge length", RawHeader(1, peer.handle, 0xFFFFFFF0u), false, "above the limit"},
      {"mid-frame", RawHeader(1, peer.handle, 100) + QByteArray(10, 'p'), true, "mid-frame"},
      {"wrong window", hv::EncodeCopyData(1, 0, peer.handle + 1, 7, "x"), false, "addressed to"},
      {"flood", flood, false, "frames on one connection"},
  };
  for (const Case& c : cases) {
    QLocalSocket socket;
    socket.connectToServer(hv::BusSocketPath(peer.handle));
    ASSERT_TRUE(socket.waitForConnected(1000)) << c.name;
    socket.write(c.bytes);
    socket.waitForBytesWritten(1000);
    if (c.weHangUp) {
      socket.disconnectFromServer();
    } else {
      // Dropped at once, long before the 5 s stall limit: nothing is awaited after a bad header.
      QElapsedTimer clock;
      clock.start();
      while (socket.state() == QLocalSocket::ConnectedState && clock.elapsed() < 3000)
        socket.waitForReadyRead(100), socket.readAll();
      EXPECT_NE(socket.state(), QLocalSocket::ConnectedState) << c.name;
    }
    const hv::BusSendResult r = hv::SendCopyData(peer.handle, 0, 7, "abc", 3000);
    EXPECT_TRUE(r.delivered) << c.name;
    EXPECT_EQ(r.result, 3) << c.name;
    ASSERT_TRUE(hvtest::SpinUntil([&] { return peer.Log().contains(QLatin1String(c.logged)); }, 3000))
        << c.name << ": " << peer.Log().toStdString();
  }
}

}  // namespace

// The native window ID travels with the handle: only a live window's, only a 32-bit number, and
// a change or a withdrawal is seen at once.
TEST_F(MessageBusTest, NativeWindowIdIsReadOnlyFromALiveWindowsDescription) {
  hv::BusWindow window(kClass, kTitle);
  window.SetNativeWindowId(0x2A00007);
  ASSERT_TRUE(window.Open());
  const hv::WindowHandle h = window.Handle();
  EXPECT_EQ(hv::NativeWindowIdOf(h), 0x2A00007u);
  window.SetNativeWindowId(0x2A00009);
  EXPECT_EQ(hv::NativeWindowIdOf(h), 0x2A00009u);
  window.SetNativeWindowId(quint64(1) << 40);  // no X11 window is that wide
  EXPECT_EQ(hv::NativeWindowIdOf(h), 0u);
  EXPECT_EQ(hv::FindWindow(kClass, kTitle), h) << "the description still reads";

  // Whatever stands in a description, only a plain 32-bit number counts.
  const QString info = hv::BusFolder() + QStringLiteral("/%1.info").arg(h);
  const struct {
    const char* line;
    quint64 id;
  } lines[] = {{"x11=123", 123}, {"x11=99999999999", 0}, {"x11=-5", 0}, {"x11=0x10", 0}, {"x11=", 0}};
  for (const auto& c : lines) {
    QFile f(info);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray("pid=1\nclass=x\ntitle=y\n") + c.line + '\n');
    f.close();
    EXPECT_EQ(hv::NativeWindowIdOf(h), c.id) << c.line;
  }
  EXPECT_EQ(hv::NativeWindowIdOf(0), 0u);

  // A window that is gone names no native window, even where its description stays behind.
  window.Close();
  QFile stale(info);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("pid=1\nx11=77\n");
  stale.close();
  EXPECT_EQ(hv::NativeWindowIdOf(h), 0u);
}
