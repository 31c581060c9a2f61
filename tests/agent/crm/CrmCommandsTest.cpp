/*
 * Tests CrmCommandHandler against a console whose answers the test scripts: requests are built as
 * frames, passed to Handle, and the text answers are compared. A RunViewer request launches the
 * viewer through the console and then waits, up to the handler's wait time, for CrmEntries to
 * receive a connection code, which background threads deliver as the viewer would. The ticket's
 * later state is read back through GetStatus codes. The tests also cover token splitting,
 * refusals, failed launches, late codes, cancelling and two requests at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent/crm/CrmCommands.h"

using namespace hv::crm;

namespace {

// A console whose answers the test sets; it records the launches it was asked for.
struct FakeConsole {
  std::atomic<bool> atWork{true};
  bool sessionList = true;
  // 0x2B is 43, the answer the ready-type test expects.
  int supportTypes = 0x2B;
  // Launches succeed with return code 100 unless a test changes this.
  CrmConsole::Launch launch{true, 100};
  int guidCounter = 0;
  QStringList launchedGuids;
  QStringList lastTokens;
  QList<int> shownErrors;
  // Called right after a launch (before the wait): the test plays the viewer here.
  std::function<void(const QString& guid)> afterLaunch;

  CrmConsole Make() {
    CrmConsole c;
    c.AtWork = [this] { return atWork.load(); };
    c.HasSessionList = [this] { return sessionList; };
    c.SupportTypes = [this] { return supportTypes; };
    c.MobileNumber = [] { return QString(); };
    // GUIDs come out as {GUID-1}, {GUID-2} and so on, one per launch.
    c.NewGuid = [this] { return QStringLiteral("{GUID-%1}").arg(++guidCounter); };
    c.RunViewer = [this](const QString&, const QString& guid, const QStringList& tokens) {
      launchedGuids << guid;
      lastTokens = tokens;
      // The viewer is played only after a started launch, so a failed launch never delivers a
      // code.
      if (launch.started && afterLaunch) afterLaunch(guid);
      return launch;
    };
    c.ShowServiceError = [this](int code) { shownErrors << code; };
    return c;
  }
};

QStringList L(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* i : items) out << QString::fromUtf8(i);
  return out;
}

// The length counts the text plus one terminating byte; the sequence is always 1.
Frame Cmd(uint32_t command, const QByteArray& text) { return Frame{command, 1, uint32_t(text.size() + 1), text}; }
const QByteArray kTicket7 = "a@b.c||sub||tok||T7||x||[*]pre";

struct Fixture : ::testing::Test {
  FakeConsole console;
  CrmEntries entries;
  CrmCommandHandler handler{console.Make(), entries};
  // A short wait, so that tests in which no code arrives end quickly with "ready fail".
  Fixture() { handler.SetWaitMs(300); }
  // The viewer reports its code as soon as it was started.
  void ViewerAnswers(const QString& code) {
    console.afterLaunch = [this, code](const QString&) {
      // The thread is detached so the code arrives while Handle is already waiting; the answer
      // joins code and gateway with "||".
      std::thread([this, code] { entries.ConnCodeArrived(code, QStringLiteral("gate.example:443")); }).detach();
    };
  }
};

}  // namespace

TEST(CrmRunViewerData, SeparatorComesBeforeTheMarker) {
  struct Case {
    QString data;
    QString separator;
    QStringList tokens;
  };
  // The separator is the one found before the "[*]" marker, and text from the marker on is
  // ignored. Empty tokens between doubled separators are dropped, and data with no separator
  // before the marker gives neither a separator nor tokens.
  const Case cases[] = {
      {QStringLiteral("e||s||t||T1||[*]pfx"), QStringLiteral("||"), L({"e", "s", "t", "T1"})},
      // An empty prefix used to make "*]" the separator.
      {QStringLiteral("e;,s;,t;,T1;,[*]"), QStringLiteral(";,"), L({"e", "s", "t", "T1"})},
      {QStringLiteral("e^^s^^^^t^^T1^^five^^[*]x[*]y"), QStringLiteral("^^"), L({"e", "s", "t", "T1", "five"})},
      {QStringLiteral("x"), QString(), {}},
      {QStringLiteral("[*]abc"), QString(), {}},
      {QString(), QString(), {}},
  };
  for (const Case& c : cases) {
    const RunViewerData d = SplitRunViewerData(c.data);
    EXPECT_EQ(d.separator, c.separator) << qPrintable(c.data);
    EXPECT_EQ(d.tokens, c.tokens) << qPrintable(c.data);
  }
}

TEST_F(Fixture, AnswersWhileNotSignedIn) {
  console.atWork = false;
  // While not signed in, both query commands answer "102" and RunViewer is refused without any
  // launch.
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "T7")), "102");
  EXPECT_EQ(handler.Handle(Cmd(kGetReadyType, "")), "102");
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "Not Login");
  EXPECT_TRUE(console.launchedGuids.isEmpty());
}

TEST_F(Fixture, StatusReadyTypeAndUnknownCommand) {
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "unknown")), "103");
  EXPECT_EQ(handler.Handle(Cmd(kGetReadyType, "")), "43");
  EXPECT_EQ(handler.Handle(Cmd(999, "x")), "");
  console.sessionList = false;
  // Without a session list, the status of a known ticket is "-1".
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "T7")), "-1");
}

TEST_F(Fixture, TicketLifecycle) {
  ViewerAnswers(QStringLiteral("123-456-789"));
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "123-456-789||gate.example:443");
  // Only the first four tokens reach the viewer; the fifth, "x", is not passed on.
  EXPECT_EQ(console.lastTokens, L({"a@b.c", "sub", "tok", "T7"}));
  // The status codes traced here: 104 means the code was delivered, 105 connected, 103 idle.
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "T7")), "104");
  // Code delivered, customer not yet there: no second viewer.
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "already");
  EXPECT_EQ(console.launchedGuids.size(), 1);
  const QString guid = console.launchedGuids.first();
  entries.MarkConnected(guid);
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "T7")), "105");
  entries.MarkIdle(guid);
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "T7")), "103");
  // A new request reuses the entry with a new GUID.
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "123-456-789||gate.example:443");
  ASSERT_EQ(console.launchedGuids.size(), 2);
  EXPECT_NE(console.launchedGuids[1], guid);
  // Reuse keeps one entry for T7, which now holds the second GUID.
  EXPECT_EQ(entries.Snapshot().size(), 1);
  EXPECT_EQ(entries.Snapshot()[0].GUID, console.launchedGuids[1]);
}

TEST_F(Fixture, TooFewTokensIsReadyFailWithoutLaunch) {
  for (const QByteArray& data : {QByteArray("a||b||c||[*]p"), QByteArray("[*]"), QByteArray("x"), QByteArray()}) {
    // Fewer than four tokens, or none at all, answers "ready fail" before any launch.
    EXPECT_EQ(handler.Handle(Cmd(kRunViewer, data)), "ready fail") << data.constData();
  }
  EXPECT_TRUE(console.launchedGuids.isEmpty());
}

TEST_F(Fixture, FailedLaunchAnswersByReturnCode) {
  console.launch = {false, 113};
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "session over");
  console.launch = {false, 200};
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "ready fail");
  console.launch = {false, 100};  // the service agreed; the viewer did not start
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "ready fail");
  // Only the service's refusal codes are shown; the not-started case with 100 shows nothing.
  EXPECT_EQ(console.shownErrors, QList<int>({113, 200}));
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "T7")), "103");
  EXPECT_FALSE(entries.Waiting());
}

// A code that arrives after the time-out must not answer the next request at once.
TEST_F(Fixture, LateCodeDoesNotAnswerTheNextRequest) {
  // No viewer answer is set, so the 300 ms wait runs out.
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "ready fail");
  EXPECT_FALSE(entries.Waiting());
  // With nobody waiting, the late code is refused and does not stay around for the next request.
  EXPECT_FALSE(entries.ConnCodeArrived(QStringLiteral("LATE"), QStringLiteral("g")));
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "T7")), "103");
  ViewerAnswers(QStringLiteral("NEW"));
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "NEW||gate.example:443");
}

TEST_F(Fixture, CancelEndsTheWait) {
  // A minute-long wait that only Cancel, after 50 ms, can end within the test's time.
  handler.SetWaitMs(60000);
  console.afterLaunch = [this](const QString&) {
    std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      entries.Cancel();
    }).detach();
  };
  EXPECT_EQ(handler.Handle(Cmd(kRunViewer, kTicket7)), "ready fail");
}

// Two requests at once (two plug-in tabs): served one after the other, each gets its own code.
TEST_F(Fixture, SecondRunViewerWaitsForTheFirst) {
  handler.SetWaitMs(5000);
  console.afterLaunch = [this](const QString& guid) {
    std::thread([this, guid] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      entries.ConnCodeArrived(QStringLiteral("C") + guid, QStringLiteral("g"));
    }).detach();
  };
  QByteArray first, second;
  std::thread a([&] { first = handler.Handle(Cmd(kRunViewer, kTicket7)); });
  std::thread b([&] { second = handler.Handle(Cmd(kRunViewer, "e||s||t||T8||[*]")); });
  a.join();
  b.join();
  EXPECT_NE(first, second);
  for (const QByteArray& answer : {first, second}) {
    // Each thread's answer carries its own GUID, in either order.
    EXPECT_TRUE(answer == "C{GUID-1}||g" || answer == "C{GUID-2}||g") << answer.constData();
  }
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "T7")), "104");
  EXPECT_EQ(handler.Handle(Cmd(kGetStatus, "T8")), "104");
}
