/*
 * Tests the message bus between a chat and the console. First the viewer request payload is built
 * and parsed against a table of good and malformed bytes. Then a live exchange runs the console's
 * SharedNetwork on a worker thread while its listener's callback runs on the GUI thread. Malformed
 * or unknown requests must start nothing, and a well-formed one must arrive once on the GUI
 * thread. The console's three replies must reach the chat by room name, in order and intact.
 */
#include "agent/session/CopyDataRecords.h"
#include "agent/session/SharedNetwork.h"
#include "tests/TestEnvironment.h"
#include "tests/TestWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <atomic>

using namespace hv::session;

namespace {

// Creates one QCoreApplication per process, only if none exists yet, after the static test
// environment; later calls return the same instance.
QCoreApplication* App() {
  static TestEnvironment env;
  static int argc = 1;
  static char name[] = "hv_chat_launch_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  return QCoreApplication::instance();
}

bool SpinUntil(const std::function<bool()>& done, int ms = 3000) { return hvtest::SpinUntil(done, ms); }

// Raw UTF-16 units in host byte order, two bytes per unit and no terminator, used to build
// payloads by hand.
QByteArray Utf16(const QString& s) {
  return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

}  // namespace

TEST(SharedNetworkPayload, ChatViewerRequestTable) {
  const QString room = QStringLiteral("CH-room-7");
  const struct {
    const char* name;
    QByteArray bytes;
    bool ok;
  } cases[] = {
      {"sound", ChatViewerRequestBytes(0x1234, room), true},
      {"trailing zero unit", ChatViewerRequestBytes(0x1234, room) + QByteArray(2, '\0'), true},
      {"longest room", ChatViewerRequestBytes(1, QString(kMaxNetRoomIdUnits, QLatin1Char('r'))), true},
      {"empty", QByteArray(), false},
      {"one byte", QByteArray(1, '\x07'), false},
      {"number only", QByteArray(2, '\x07'), false},
      {"odd length", ChatViewerRequestBytes(1, room) + QByteArray(1, 'x'), false},
      {"oversized room", ChatViewerRequestBytes(1, QString(kMaxNetRoomIdUnits + 1, QLatin1Char('r'))), false},
      {"huge", QByteArray(4 * 1024 * 1024, 'a'), false},
      {"zero inside", QByteArray("\x01\x00", 2) + Utf16(QStringLiteral("ab")) + QByteArray(2, '\0') +
                          Utf16(QStringLiteral("cd")),
       false},
  };
  // Every refused payload must also give a reason. The cases test the room length limit from both
  // sides, payloads too short to hold the two-byte number and a room, an odd byte count that
  // cannot be whole UTF-16 units, and a zero unit in the middle, which is refused although one at
  // the end is accepted.
  for (const auto& c : cases) {
    QString why;
    const auto r = ParseChatViewerRequest(c.bytes, &why);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_FALSE(why.isEmpty()) << c.name;
    }
  }
  // Round trip: the number and the room come back as written.
  const auto r = ParseChatViewerRequest(ChatViewerRequestBytes(0x1234, room));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->requestNumber, 0x1234);
  EXPECT_EQ(r->roomId, room);
  // Little-endian on the wire.
  EXPECT_EQ(ChatViewerRequestBytes(0x1234, QStringLiteral("A")), QByteArray("\x34\x12\x41\x00", 4));
}

// The console's end serves a thread of its own; the request reaches the GUI thread, and the
// ready record goes back to the chat that asked.
TEST(SharedNetworkBus, ChatAsksAndTheConsoleAnswersOnTheGuiThread) {
  App();
  QObject gui;  // lives on this (the GUI) thread
  std::atomic<int> started{0};
  ChatViewerRequest got;
  QThread* startThread = nullptr;

  QThread worker;
  worker.start();
  QObject workerContext;
  workerContext.moveToThread(&worker);
  std::unique_ptr<SharedNetwork> console;
  // BlockingQueuedConnection waits until the worker has built and opened the console, so console
  // is set when it is checked below; the console is also destroyed on that thread at the end.
  QMetaObject::invokeMethod(
      &workerContext,
      [&] {
        console = std::make_unique<SharedNetwork>(QStringLiteral("HVAgent.test"));
        // ConsoleListener hands each parsed request to the gui object's thread, which the test
        // checks through startThread.
        console->SetListener(ConsoleListener(&gui, [&](const ChatViewerRequest& r) {
          got = r;
          startThread = QThread::currentThread();
          ++started;
        }));
        ASSERT_TRUE(console->Open());
      },
      Qt::BlockingQueuedConnection);
  ASSERT_TRUE(console && console->Handle());

  SharedNetwork chat(QStringLiteral("CH-room-7"));
  QList<QPair<quint32, QByteArray>> received;
  chat.SetListener([&](hv::WindowHandle, quint32 id, const QByteArray& data) {
    received.push_back({id, data});
    return 1;
  });
  ASSERT_TRUE(chat.Open());

  // Hostile payloads first: refused, nothing started.
  for (const QByteArray& bad : {QByteArray(), QByteArray(1, 'x'), QByteArray(3, 'x'), QByteArray(2, 'x'),
                                ChatViewerRequestBytes(1, QString(kMaxNetRoomIdUnits + 1, QLatin1Char('r')))})
    EXPECT_TRUE(chat.Send(QStringLiteral("HVAgent.test"), kNetViewerRequest, bad));
  // A well-formed payload under message id 55 is not a viewer request, so it must not start
  // anything either; Send returning true here only means it was delivered.
  EXPECT_TRUE(chat.Send(QStringLiteral("HVAgent.test"), 55, ChatViewerRequestBytes(1, QStringLiteral("x"))));
  // Events are processed, then the test waits 100 ms and processes them again, so any queued
  // delivery has had a chance to reach the GUI thread before started is checked.
  QCoreApplication::processEvents();
  QThread::msleep(100);
  QCoreApplication::processEvents();
  EXPECT_EQ(started.load(), 0);

  ASSERT_TRUE(chat.Send(QStringLiteral("HVAgent.test"), kNetViewerRequest,
                        ChatViewerRequestBytes(0x0102, QStringLiteral("CH-room-7"))));
  ASSERT_TRUE(SpinUntil([&] { return started.load() == 1; }));
  EXPECT_EQ(startThread, QThread::currentThread());
  EXPECT_EQ(got.requestNumber, 0x0102);
  EXPECT_EQ(got.roomId, QStringLiteral("CH-room-7"));

  // Console -> chat: 100 (the ready viewer), 101, 102, addressed by room.
  hv::copydata::ChatViewerReadyRecord ready{0x0102, 0xABCDEF, QStringLiteral("98765432101")};
  bool sent = false;
  // QueuedConnection does not wait; the worker sends while this thread spins on received.
  QMetaObject::invokeMethod(
      &workerContext,
      [&] {
        sent = console->Send(QStringLiteral("CH-room-7"), kNetViewerReady, ready.Write()) &&
               console->Send(QStringLiteral("CH-room-7"), kNetShareInfo, QByteArray(2048, '\x01')) &&
               console->Send(QStringLiteral("CH-room-7"), kNetShareNotice, QByteArray(960, '\x02'));
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(SpinUntil([&] { return received.size() == 3; }));
  EXPECT_TRUE(SpinUntil([&] { return sent; }));
  EXPECT_EQ(received[0].first, 100u);
  // The ready record is 30 bytes on the wire and is read back field by field.
  ASSERT_EQ(received[0].second.size(), 30);
  const auto back = hv::copydata::ChatViewerReadyRecord::Read(received[0].second);
  EXPECT_EQ(back.RequestNumber, 0x0102);
  EXPECT_EQ(back.Window, 0xABCDEFu);
  EXPECT_EQ(back.ConnCode, QStringLiteral("98765432101"));
  EXPECT_EQ(received[1].first, 101u);
  EXPECT_EQ(received[1].second.size(), 2048);
  EXPECT_EQ(received[2].first, 102u);
  EXPECT_EQ(received[2].second.size(), 960);
  // No endpoint named "nobody" is open, so Send fails.
  EXPECT_FALSE(chat.Send(QStringLiteral("nobody"), kNetViewerRequest, ChatViewerRequestBytes(1, QStringLiteral("x"))));

  // The console is destroyed on the worker thread that made it, before that thread stops.
  QMetaObject::invokeMethod(&workerContext, [&] { console.reset(); }, Qt::BlockingQueuedConnection);
  worker.quit();
  worker.wait();
}
