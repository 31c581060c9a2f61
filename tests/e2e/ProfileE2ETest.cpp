// The agent's account against the simulator: the display name in the agent bar after the
// sign-in, the profile editor's save, and the feedback dialog's post with its retry on the
// alternate server.

#include "tests/e2e/ConsoleHarness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using e2e::Simulator;

QString Str(const char* s) { return QString::fromUtf8(s); }

// The fields of a recorded post, in order, as [name, value] pairs.
QList<QPair<QString, QString>> Fields(const QJsonValue& request) {
  // Each entry of the recorded "form" array is a two-element array of name and value, and the list
  // keeps their order so tests can check fields by position.
  QList<QPair<QString, QString>> out;
  for (const QJsonValue& f : request.toObject().value(Str("form")).toArray())
    out.append({f.toArray().at(0).toString(), f.toArray().at(1).toString()});
  return out;
}

// There is no SetUp, so each test calls Start itself with its own simulator options, configuration
// and extra settings; the simulator and console therefore exist only after Start.
class ProfileE2E : public ::testing::Test {
 protected:
  // moreSettings: lines of the settings file after the Settings section, given the web port.
  void Start(const QStringList& simOptions = {}, const QJsonObject& config = {},
             const std::function<QByteArray(int port)>& moreSettings = {}) {
    sim = std::make_unique<Simulator>(simOptions);
    ASSERT_TRUE(sim->Started()) << qPrintable(sim->Error());
    // An empty configuration leaves the simulator at its defaults, so Configure is called only
    // when there is something to apply.
    if (!config.isEmpty()) {
      ASSERT_TRUE(sim->Configure(config));
    }
    console = std::make_unique<Console>(sim->HttpPort());
    // The configuration folder is created first so that registry.dat can be opened for writing.
    QDir().mkpath(console->ConfigDir());
    QFile f(console->ConfigDir() + Str("/registry.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The settings file starts with its header line and the Settings section; the extra lines come
    // after it, so a test can add further sections that name the simulator's port.
    f.write("HELVORA-SETTINGS 1\n[Software\\KESTRIX\\Helvora\\Settings]\ndword:DoNotSeeAgain=3\n" +
            (moreSettings ? moreSettings(sim->HttpPort()) : QByteArray()));
    f.close();
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
    // Reaching work step 3 means the automatic sign-in finished; every test builds on a signed-in
    // console.
    ASSERT_TRUE(console->WaitLog(Str("CMainFrame::EnterStep(3)"), 25000)) << "never signed in";
  }
  void TearDown() override {
    if (HasFailure() && console) std::cerr << qPrintable(console->Log().right(8000));
    // The console is destroyed before the simulator it talks to.
    console.reset();
    sim.reset();
  }
  bool CloseBox() {
    // The box may not be up yet, so the escape press is retried until it succeeds or 5 s pass.
    return QTest::qWaitFor([&] { return console->PressEscapeOnBox(); }, 5000);
  }
  // This log line counts profile fetches; the editor loading its values adds one to the count.
  QString Fetched() const { return Str("<- Web Query::UserInfoDlg::GetDataQuery, Result = 1"); }

  std::unique_ptr<Simulator> sim;
  std::unique_ptr<Console> console;
};

TEST_F(ProfileE2E, BarShowsTheProfilesNameAfterSignIn) {
  // No display name: the family name and the given name, joined.
  Start({}, {{Str("profile"), QJsonObject{{Str("displayName"), Str("")}, {Str("familyName"), Str("Ab")},
                                         {Str("givenName"), Str("Cd")}}}});
  // The empty display name is replaced by the family name and given name joined without a space,
  // so "Ab" and "Cd" give "AbCd".
  EXPECT_TRUE(console->WaitLog(Str("CAgentInfoWnd : display name AbCd"), 10000));
  bool asked = false;
  for (const QJsonValue& r : sim->Requests())
    asked = asked || r.toObject().value(Str("path")).toString().contains(Str("/UserInfo.aspx/"));
  EXPECT_TRUE(asked);
}

TEST_F(ProfileE2E, EditorSavesMultipartAndClosesOnlyOnSuccess) {
  Start();
  ASSERT_TRUE(console->WaitLog(Str("CAgentInfoWnd : display name Demo Agent"), 10000));
  // The sign-in has already fetched the profile, so only a rise above this count shows that the
  // editor fetched it again.
  const qsizetype before = console->CountLog(Fetched());
  ASSERT_TRUE(console->Click(Str("ProfileButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->CountLog(Fetched()) > before; }, 10000)) << "the editor never loaded";
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("ProfileApply")); }, 5000));
  QTest::qWait(300);  // the loaded values are in the edits

  // The service refuses: the editor stays with what was typed.
  ASSERT_TRUE(sim->Configure({{Str("page_retcode"), QJsonObject{{Str("UserInfoSave.aspx"), 300}}}}));
  ASSERT_TRUE(console->SetText(Str("ProfileFamilyName"), Str("Van Der")));
  ASSERT_TRUE(console->SetText(Str("ProfileDisplayName"), Str("R&D + 100%")));
  ASSERT_TRUE(console->SetText(Str("ProfileTel"), Str("02-555 x")));  // the edit keeps the digits
  ASSERT_TRUE(console->Click(Str("ProfileApply")));
  // With return code 300 configured for the save page, the first save reaches the simulator but is
  // refused.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim->RequestsTo(Str("UserInfoSave.aspx")).size() == 1; }, 10000));
  ASSERT_TRUE(CloseBox());
  EXPECT_TRUE(console->WidgetShown(Str("ProfileApply")));

  // Accepted now: the same typed values go again, and the editor closes.
  ASSERT_TRUE(sim->Configure({{Str("page_retcode"), QJsonObject{}}}));
  // The click is retried for up to 5 s, until it succeeds, since the box was only just closed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->Click(Str("ProfileApply")); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim->RequestsTo(Str("UserInfoSave.aspx")).size() == 2; }, 10000));
  ASSERT_TRUE(CloseBox());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !console->WidgetShown(Str("ProfileApply")); }, 5000));

  const QJsonArray saves = sim->RequestsTo(Str("UserInfoSave.aspx"));
  // The refused save and the accepted save are checked alike: both carry the same seven fields in
  // the same order.
  for (const QJsonValue& save : saves) {
    EXPECT_TRUE(save.toObject().value(Str("headers")).toObject().value(Str("content-type")).toString().startsWith(
        Str("multipart/form-data")));
    const auto fields = Fields(save);
    ASSERT_EQ(fields.size(), 7);
    EXPECT_EQ(fields[0].first, Str("agentId"));
    EXPECT_FALSE(fields[0].second.isEmpty());
    // The edits change what was typed: "Van Der" loses its space and "02-555 x" keeps only its
    // digits, "02555", while "R&D + 100%" goes unchanged.
    EXPECT_EQ(fields[1], qMakePair(Str("familyName"), Str("VanDer")));
    EXPECT_EQ(fields[2], qMakePair(Str("givenName"), Str("Demo")));
    EXPECT_EQ(fields[3], qMakePair(Str("displayName"), Str("R&D + 100%")));
    EXPECT_EQ(fields[4], qMakePair(Str("email"), Str("demo@helvora.test")));
    EXPECT_EQ(fields[5], qMakePair(Str("tel"), Str("02555")));
    EXPECT_EQ(fields[6], qMakePair(Str("userImageFile"), Str("")));
  }
  // The bar takes the saved name.
  EXPECT_TRUE(console->WaitLog(Str("CAgentInfoWnd : display name R&D + 100%"), 5000));
}

// The text contains &, =, %, + and a line break; after the simulator decodes the post, each must
// come back exactly as typed.
TEST_F(ProfileE2E, FeedbackPostsItsFieldsEncoded) {
  Start();
  ASSERT_TRUE(console->Click(Str("FeedbackButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("FeedbackEmail")); }, 5000));
  ASSERT_TRUE(console->SetText(Str("FeedbackEmail"), Str("me+1@helvora.test")));
  ASSERT_TRUE(console->SetText(Str("FeedbackText"), Str("a&b=c 50% +more\nline two")));
  ASSERT_TRUE(console->Click(Str("FeedbackSend")));
  ASSERT_TRUE(console->WaitLog(Str("CDlgFeedback : RETCODE 100"), 10000));
  EXPECT_TRUE(CloseBox());  // the standby window's "sent"
  const QJsonArray posts = sim->RequestsTo(Str("Feedback.aspx"));
  ASSERT_EQ(posts.size(), 1);
  const auto fields = Fields(posts[0]);
  ASSERT_EQ(fields.size(), 4);
  EXPECT_EQ(fields[0].first, Str("agentId"));
  EXPECT_FALSE(fields[0].second.isEmpty());
  // The section field is always "1" here; the dialog closes only after the post succeeded, with
  // RETCODE 100.
  EXPECT_EQ(fields[1], qMakePair(Str("section"), Str("1")));
  EXPECT_EQ(fields[2], qMakePair(Str("email"), Str("me+1@helvora.test")));
  EXPECT_EQ(fields[3], qMakePair(Str("content"), Str("a&b=c 50% +more\nline two")));
  EXPECT_FALSE(console->WidgetShown(Str("FeedbackEmail")));
}

TEST_F(ProfileE2E, FeedbackRetryGoesToTheAlternateServer) {
  // The server set of an earlier sign-in (the console takes the set in use at start).
  Start({Str("--alt-auth-servers"), Str("1")}, {}, [](int port) {
    return QStringLiteral("[Software\\KESTRIX\\Helvora\\Common]\nsz:MULTIAUTHSERVER=127.0.0.1|%1|auth0|0,"
                          "127.0.0.2|%1|auth1|0\n")
        .arg(port)
        .toUtf8();
  });
  ASSERT_TRUE(console->Click(Str("FeedbackButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("FeedbackEmail")); }, 5000));
  ASSERT_TRUE(console->SetText(Str("FeedbackEmail"), Str("me@helvora.test")));
  ASSERT_TRUE(console->SetText(Str("FeedbackText"), Str("the primary is silent")));
  // The primary takes the post and never answers; the alternate (127.0.0.2, same port) answers.
  ASSERT_TRUE(sim->Configure({{Str("servers"), QJsonObject{{Str("0"), Str("drop")}}}}));
  ASSERT_TRUE(console->Click(Str("FeedbackSend")));
  // The 20 s wait leaves room for the post to server 0 to go unanswered before the retry reaches
  // server 1.
  ASSERT_TRUE(console->WaitLog(Str("CDlgFeedback : RETCODE"), 20000));
  EXPECT_TRUE(console->Log().contains(Str("CDlgFeedback : RETCODE 100")));
  const QJsonArray posts = sim->RequestsTo(Str("Feedback.aspx"));
  ASSERT_EQ(posts.size(), 2);
  EXPECT_EQ(posts[0].toObject().value(Str("server")).toInt(), 0);
  EXPECT_EQ(posts[1].toObject().value(Str("server")).toInt(), 1);
  // value(3) returns an empty pair when the retry carries fewer than four fields, so the check
  // fails instead of reading out of range.
  EXPECT_EQ(Fields(posts[1]).value(3), qMakePair(Str("content"), Str("the primary is silent")));
}

}  // namespace
