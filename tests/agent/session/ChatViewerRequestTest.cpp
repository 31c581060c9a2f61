/*
 * Tests that a chat's viewer request, arriving over the shared network, makes the main control
 * start a viewer through its RunViewerForChat hook on the application thread, and that the ready
 * record is then sent back to that chat as message 100. The first test talks to the console from
 * an in-process SharedNetwork endpoint. The second runs the external test chat program with a
 * script and reads the answer from its JSON-lines record. Each test builds its own
 * QCoreApplication and installs the hook before OpenSharedNetwork. Each tears down in the same
 * order: close the network, clear the hook, destroy the main control.
 */
#include "agent/control/MainControl.h"
#include "agent/session/SharedNetwork.h"
#include "tests/TestEnvironment.h"
#include "tests/TestWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace hv::session;

namespace {

// Delegates to hvtest::SpinUntil with a 3000 ms default; the external-process test passes longer
// limits where it has to wait for another program.
bool SpinUntil(const std::function<bool()>& done, int ms = 3000) { return hvtest::SpinUntil(done, ms); }

}  // namespace

// A chat's message 100 starts a viewer with run type 64 for its room on the GUI thread, and that
// viewer's ready report answers the chat with the 30-byte record.
TEST(ChatViewerRequest, StartsARunType64ViewerAndAnswersTheChat) {
  // A function-local static lives until process exit, so it outlasts the QCoreApplication built
  // below.
  static TestEnvironment env;
  int argc = 1;
  char name[] = "hv_chat_viewer_request_tests";
  char* argv[] = {name, nullptr};
  // QCoreApplication keeps references to argc and argv, so both must stay in scope for as long as
  // app lives.
  QCoreApplication app(argc, argv);
  // Handed to OpenSharedNetwork; it is created on app's thread, the same thread the hook below
  // asserts it is called on.
  QObject gui;

  CMainControl* ctl = AfxMainControl();
  QList<ViewerLaunchRequest> launches;
  bool startSucceeds = true;
  // Records every launch and reports startSucceeds, so a later step can make a start fail without
  // changing the hook.
  ctl->RunViewerForChat = [&](const ViewerLaunchRequest& r) {
    EXPECT_EQ(QThread::currentThread(), app.thread());
    launches.push_back(r);
    return startSucceeds;
  };
  ASSERT_TRUE(ctl->OpenSharedNetwork(&gui));
  const QString console = ctl->SharedNetworkEnd()->Name();

  SharedNetwork chat(QStringLiteral("CH-room-9"));
  QList<QPair<quint32, QByteArray>> received;
  chat.SetListener([&](hv::WindowHandle, quint32 id, const QByteArray& data) {
    received.push_back({id, data});
    return 1;
  });
  ASSERT_TRUE(chat.Open());

  // Hostile requests start nothing and leave no wait behind.
  for (const QByteArray& bad : {QByteArray(1, 'x'), QByteArray(5, 'x'), QByteArray(2, 'x')})
    chat.Send(console, kNetViewerRequest, bad);
  // Sizes 1 and 5 are odd and 2 is under four bytes; the fuzz checks only accept a request that is
  // even-sized and at least four bytes long.
  QCoreApplication::processEvents();
  EXPECT_TRUE(launches.isEmpty());
  int number = 0;
  // An empty GUID with the room finds nothing, so none of the rejected messages left a wait
  // behind.
  EXPECT_FALSE(ctl->TakeChatWaitFor({}, QStringLiteral("CH-room-9"), &number));

  // Request number 77 is what the ready record must carry back later.
  ASSERT_TRUE(chat.Send(console, kNetViewerRequest, ChatViewerRequestBytes(77, QStringLiteral("CH-room-9"))));
  // The request is handled through the event loop, so the test polls instead of checking right
  // away.
  ASSERT_TRUE(SpinUntil([&] { return launches.size() == 1; }));
  EXPECT_EQ(launches[0].runType, 64);
  EXPECT_EQ(launches[0].roomId, QStringLiteral("CH-room-9"));
  EXPECT_TRUE(launches[0].mobileKey.isEmpty());
  EXPECT_EQ(launches[0].remoteUsb, 0);
  // 38 characters is the length of a braced GUID such as the one the copy-data tests use.
  EXPECT_EQ(launches[0].viewerGuid.size(), 38);

  // What the copy-data handler does when that viewer reports ready.
  ASSERT_TRUE(ctl->TakeChatWaitFor(launches[0].viewerGuid, QStringLiteral("CH-room-9"), &number));
  EXPECT_EQ(number, 77);
  ASSERT_TRUE(ctl->ChatViewerReadySink);
  ctl->ChatViewerReadySink(QStringLiteral("CH-room-9"),
                           hv::copydata::ChatViewerReadyRecord{static_cast<uint16_t>(number), 4242,
                                                               QStringLiteral("12345678901")});
  // No polling here: the answer is expected in the chat's listener by the time the sink returns.
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received[0].first, 100u);
  const auto r = hv::copydata::ChatViewerReadyRecord::Read(received[0].second);
  // 30 bytes is a uint16 request number, a uint32 window and 12 UTF-16 units for the code: 2 + 4 +
  // 24.
  EXPECT_EQ(received[0].second.size(), 30);
  EXPECT_EQ(r.RequestNumber, 77);
  EXPECT_EQ(r.Window, 4242u);
  EXPECT_EQ(r.ConnCode, QStringLiteral("12345678901"));

  // A viewer that does not start leaves no chat waiting.
  startSucceeds = false;
  // This launch is still recorded, because the hook runs, but it returns false.
  ASSERT_TRUE(chat.Send(console, kNetViewerRequest, ChatViewerRequestBytes(78, QStringLiteral("CH-room-9"))));
  ASSERT_TRUE(SpinUntil([&] { return launches.size() == 2; }));
  // A failed start registers no wait for its GUID.
  EXPECT_FALSE(ctl->TakeChatWaitFor(launches[1].viewerGuid, QStringLiteral("CH-room-9"), &number));

  // The network is closed before the hook is cleared and the control destroyed, so no request can
  // reach a hook that is gone.
  ctl->CloseSharedNetwork();
  ctl->RunViewerForChat = nullptr;
  chat.Close();
  DestroyMainControl();
}

// The test chat program asks over the shared network (its "netsend" command) and records the
// console's answer.
TEST(ChatViewerRequest, TheTestChatAsksAndRecordsTheAnswer) {
  static TestEnvironment env;
  int argc = 1;
  char name[] = "hv_chat_viewer_request_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QObject gui;
  // Holds the script and the record file, and removes both when the test ends.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  CMainControl* ctl = AfxMainControl();
  QList<ViewerLaunchRequest> launches;
  ctl->RunViewerForChat = [&](const ViewerLaunchRequest& r) {
    launches.push_back(r);
    return true;
  };
  ASSERT_TRUE(ctl->OpenSharedNetwork(&gui));

  const QString script = dir.filePath(QStringLiteral("script"));
  const QString record = dir.filePath(QStringLiteral("record.jsonl"));
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The chat sends one viewer request numbered 513, then its wait step keeps it running while
    // the answer comes back.
    f.write("netsend number=513\nwait 8000\nquit\n");
  }
  QProcess chat;
  // The first argument packs the room and the console's endpoint name into one semicolon-separated
  // string; the launch below must report that room.
  chat.start(QStringLiteral(HV_TEST_CHAT),
             {QStringLiteral("RoomID=CH-peer;LocalNetData=%1").arg(ctl->SharedNetworkEnd()->Name()),
              QStringLiteral("--hv-record"), record, QStringLiteral("--hv-script"), script,
              QStringLiteral("--hv-announce"), QStringLiteral("none"), QStringLiteral("--hv-console-wait"),
              QStringLiteral("0"), QStringLiteral("--hv-lifetime"), QStringLiteral("20")});
  ASSERT_TRUE(chat.waitForStarted(5000));
  // 15000 ms leaves time for the external program to start and send its request.
  ASSERT_TRUE(SpinUntil([&] { return launches.size() == 1; }, 15000));
  EXPECT_EQ(launches[0].runType, 64);
  EXPECT_EQ(launches[0].roomId, QStringLiteral("CH-peer"));

  int number = 0;
  ASSERT_TRUE(ctl->TakeChatWaitFor(launches[0].viewerGuid, QStringLiteral("CH-peer"), &number));
  EXPECT_EQ(number, 513);
  ctl->ChatViewerReadySink(QStringLiteral("CH-peer"), hv::copydata::ChatViewerReadyRecord{
                                                          static_cast<uint16_t>(number), 99, QStringLiteral("55555")});
  QJsonObject answer;
  // The record is reread whole on each poll, and the last matching "in"/"net" line wins. Lines
  // that do not parse give empty objects and never match. The result is ignored because the ASSERT
  // that follows reports the failure with a message.
  SpinUntil(
      [&] {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : f.readAll().split('\n')) {
          const QJsonObject o = QJsonDocument::fromJson(line).object();
          if (o[QStringLiteral("dir")] == QStringLiteral("in") && o[QStringLiteral("type")] == QStringLiteral("net"))
            answer = o;
        }
        return !answer.isEmpty();
      },
      5000);
  ASSERT_FALSE(answer.isEmpty()) << "the chat recorded no answer";
  // The same message id and record size as in the in-process test, here as the chat program
  // recorded them.
  EXPECT_EQ(answer[QStringLiteral("id")].toInt(), 100);
  EXPECT_EQ(answer[QStringLiteral("size")].toInt(), 30);
  const QJsonObject r = answer[QStringLiteral("record")].toObject();
  EXPECT_EQ(r[QStringLiteral("request")].toInt(), 513);
  EXPECT_EQ(r[QStringLiteral("window")].toInt(), 99);
  EXPECT_EQ(r[QStringLiteral("conncode")].toString(), QStringLiteral("55555"));

  // The chat is killed rather than left to quit on its own, so it never outlives the console
  // endpoint.
  chat.kill();
  chat.waitForFinished(5000);
  ctl->CloseSharedNetwork();
  ctl->RunViewerForChat = nullptr;
  DestroyMainControl();
}
