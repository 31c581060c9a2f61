// The session list with the real console and the test viewer and chat programs: they announce
// themselves and are listed, the alive check removes a viewer that stops answering at its fourth
// missed probe (one answer in between starts the count again) and a killed one at the next pass,
// and logout closes them all, also a viewer that reports its close from inside the close itself.
#include "platform/WindowMessages.h"
#include "tests/e2e/ConsoleHarness.h"
#include "tests/e2e/TestPeer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using e2e::Peer;

QString Str(const char* s) { return QString::fromUtf8(s); }
const QString kWorkStep = Str("CMainFrame::EnterStep(3)");
constexpr quint32 kWmCommand = 0x0111;
constexpr quint64 kTrayLogout = 2013;

class SessionListE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    console = std::make_unique<Console>(sim.HttpPort());
    console->WriteSettings(0x3);  // no logout or close question
    console->SetEnv(Str("HV_SESSION_CHECK_MS"), Str("1000"));
    if (qEnvironmentVariableIsSet("HV_SHOT_DISPLAY")) {
      console->SetEnv(Str("QT_QPA_PLATFORM"), Str("xcb"));
      console->SetEnv(Str("DISPLAY"), qEnvironmentVariable("HV_SHOT_DISPLAY"));
    }
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
    ASSERT_TRUE(console->WaitLog(kWorkStep, 25000)) << "the console never reached the work step";
  }
  void TearDown() override {
    if (HasFailure() && console)
      std::cerr << "---- console log (tail) ----\n" << console->Log().right(6000).toStdString() << std::endl;
    viewer.reset();
    chat.reset();
    if (console && console->Running()) {
      console->Post(hv::WM_CLOSE);
      console->WaitExit(8000);
    }
    console.reset();
  }
  void StartViewer(const QStringList& extra = {}) {
    viewer = std::make_unique<Peer>(Str(HV_TESTVIEWER_PATH),
                                    QStringList{Str("--hv-room"), Str("room-v"), Str("--hv-guid"),
                                                Str("{11111111-2222-3333-4444-555555555555}"), Str("--hv-name"),
                                                Str("Kim"), Str("--hv-kind"), Str("8")} + extra,
                                    console->RootDir() + Str("/viewer.jsonl"));
    ASSERT_TRUE(viewer->Ready());
  }
  void StartChat() {
    chat = std::make_unique<Peer>(Str(HV_TESTCHAT_PATH),
                                  QStringList{Str("RoomID=room-c;ChatGUID={AAAAAAAA-2222-3333-4444-555555555555};CustomerName=Lee")},
                                  console->RootDir() + Str("/chat.jsonl"));
    ASSERT_TRUE(chat->Ready());
  }

  e2e::Simulator sim;
  std::unique_ptr<Console> console;
  std::unique_ptr<Peer> viewer, chat;
};

TEST_F(SessionListE2E, ViewerAndChatAreListedAndLogoutClosesThemAll) {
  StartViewer();
  StartChat();
  ASSERT_TRUE(console->WaitLog(Str("CopyData RM_VIEWER_CONNECT (GUID = {11111111-2222-3333-4444-555555555555})"), 10000));
  ASSERT_TRUE(console->WaitLog(Str("CMainFrame::OnCopyData RM_CHAT_CONNECT_HV60 : room-c"), 10000));
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 2 session(s) shown"), 5000));
  const qsizetype mark = console->Log().size();
  ASSERT_TRUE(console->Post(kWmCommand, kTrayLogout));
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 0 session(s) shown"), 10000, mark));
  // Each program was told to close with its own message, and ended.
  ASSERT_TRUE(viewer->WaitExit(10000));
  ASSERT_TRUE(chat->WaitExit(10000));
  EXPECT_EQ(viewer->ExitCode(), 0);
  EXPECT_EQ(chat->ExitCode(), 0);
  EXPECT_TRUE(viewer->Received(1306));
  EXPECT_TRUE(chat->Received(1204));
  EXPECT_FALSE(viewer->Received(1204));
  EXPECT_FALSE(chat->Received(1306));
  EXPECT_TRUE(console->Running());
}

TEST_F(SessionListE2E, SilentViewerGoesAtTheFourthMissKilledViewerAtTheNextPass) {
  StartViewer({Str("--hv-alive"), Str("ignore")});
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 1 session(s) shown"), 10000));
  ASSERT_TRUE(console->WaitLog(Str("Delete item Alived Error! WM_REMOVE_ITEM: FALE"), 15000));
  const QString log = console->Log();
  for (int n = 1; n <= 3; ++n)
    EXPECT_TRUE(log.contains(Str("Alived Error! : Count : %1").arg(n))) << n;
  EXPECT_FALSE(log.contains(Str("Alived Error! : Count : 4")));
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 0 session(s) shown"), 5000));
  viewer.reset();

  // A killed viewer: removed at the next pass, without any miss counted first.
  const qsizetype mark = console->Log().size();
  StartViewer();
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 1 session(s) shown"), 10000, mark));
  viewer->Kill();
  ASSERT_TRUE(console->WaitLog(Str("IsValidWindow Error! WM_REMOVE_ITEM Delete item"), 5000, mark));
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 0 session(s) shown"), 5000, mark));
  EXPECT_EQ(console->CountLog(Str("Alived Error! : Count"), mark), 0);
}

TEST_F(SessionListE2E, OneAnswerBetweenMissesStartsTheCountAgain) {
  StartViewer({Str("--hv-alive"), Str("ignore")});
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 1 session(s) shown"), 10000));
  ASSERT_TRUE(console->WaitLog(Str("Alived Error! : Count : 2"), 10000));
  // One probe answered ...
  ASSERT_TRUE(viewer->Command("alive answer").startsWith(Str("ok")));
  const QStringList answered{Str("\"name\":\"RM_APPLICATION_ALIVED\""), Str("\"answer\":1")};
  QDeadlineTimer deadline(8000);
  while (viewer->CountRecord(answered) == 0 && !deadline.hasExpired()) QTest::qWait(50);
  ASSERT_GT(viewer->CountRecord(answered), 0) << "the console never probed the viewer again";
  const qsizetype mark = console->Log().size();
  ASSERT_TRUE(viewer->Command("alive ignore").startsWith(Str("ok")));
  // ... so the misses after it count from 1 again: the viewer stays through what would have been
  // its fourth, fifth and sixth miss, and goes at the fourth miss in a row.
  ASSERT_TRUE(console->WaitLog(Str("Alived Error! : Count : 3"), 15000, mark));
  const QString before = console->Log().mid(mark);
  EXPECT_TRUE(before.contains(Str("Alived Error! : Count : 1")));
  EXPECT_FALSE(console->Log().left(mark).contains(Str("WM_REMOVE_ITEM: FALE")));
  EXPECT_FALSE(before.contains(Str("WM_REMOVE_ITEM: FALE")));
  EXPECT_FALSE(before.contains(Str("CDlgSessionWnd : 0 session(s) shown")));
  ASSERT_TRUE(console->WaitLog(Str("Delete item Alived Error! WM_REMOVE_ITEM: FALE"), 8000, mark));
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 0 session(s) shown"), 5000, mark));
}

// A viewer that reports its close with a send of its own while the console still waits in the
// close: neither program waits for the other's time-out.
TEST_F(SessionListE2E, ViewerThatAnswersTheCloseWithASendStallsNeither) {
  StartViewer({Str("--hv-close-reply"), Str("inline")});
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 1 session(s) shown"), 10000));
  const qsizetype mark = console->Log().size();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(console->Post(kWmCommand, kTrayLogout));
  ASSERT_TRUE(console->WaitLog(Str("CMainFrame::EnterStep(2)"), 10000, mark));
  const qint64 toLogin = clock.elapsed();
  EXPECT_LT(toLogin, 2500) << "the console waited in the close for " << toLogin << " ms";
  ASSERT_TRUE(viewer->WaitExit(5000));
  EXPECT_EQ(viewer->ExitCode(), 0);
  EXPECT_TRUE(viewer->Received(1306));
  // The viewer's own report reached the console inside the close.
  EXPECT_EQ(viewer->CountRecord({Str("\"dir\":\"out\""), Str("\"id\":1306"), Str("\"delivered\":true")}), 1);
  EXPECT_TRUE(console->WaitLog(Str("CopyData RM_VIEWER_CLOSE (GUID = {11111111-2222-3333-4444-555555555555})"), 1000, mark));
  EXPECT_TRUE(console->Running());
}

}  // namespace

namespace {
// Run by hand under Xvfb: HV_SHOT_DISPLAY=:N DISPLAY=:N hv_e2e_tests --gtest_also_run_disabled_tests
// --gtest_filter=*Screenshot* leaves the signed-in console with three sessions in /tmp/hv-list-shot.png.
TEST_F(SessionListE2E, DISABLED_ScreenshotThreeSessions) {
  StartViewer();
  StartChat();
  auto v2 = std::make_unique<Peer>(Str(HV_TESTVIEWER_PATH),
                                   QStringList{Str("--hv-room"), Str("room-w"), Str("--hv-name"), Str("Park Ji-woo"),
                                               Str("--hv-kind"), Str("2")},
                                   console->RootDir() + Str("/v2.jsonl"));
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 3 session(s) shown"), 10000));
  QTest::qWait(3500);
  QProcess::execute(Str("import"), {Str("-window"), Str("root"), Str("/tmp/hv-list-shot.png")});
}
}  // namespace
