// The SessionServer side of the sign-in road, the real console against hvsim: the channel's
// security follows the answer's SSL_TYPE, the confirmation names the SessionServer the channel
// actually reached, the SessionServer's agent-logout command is acknowledged before the
// connection closes, and a malformed translation of a message with values never crashes.

#include "platform/WindowMessages.h"
#include "tests/e2e/ConsoleHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using e2e::FormValue;
using e2e::LanguageText;
using e2e::MessageBoxLine;
using e2e::Simulator;

const QString kWorkStep = QStringLiteral("CMainFrame::EnterStep(3)");
const QString kLoginStep = QStringLiteral("CMainFrame::EnterStep(2)");
constexpr int kDoNotAskAny = 0x3;

QString Str(const char* s) { return QString::fromUtf8(s); }

class SessionChannelE2E : public ::testing::Test {
 protected:
  void Launch(const QStringList& simOptions) {
    sim = std::make_unique<Simulator>(simOptions);
    ASSERT_NE(sim->HttpPort(), 0) << "hvsim did not start";
    console = std::make_unique<Console>(sim->HttpPort());
    console->WriteSettings(kDoNotAskAny);
    if (!sim->CaFile().isEmpty()) console->SetEnv(Str("HV_CA_FILE"), sim->CaFile());
  }
  void StartConsole() {
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))})) << "the console did not open its bus window";
  }
  void TearDown() override {
    if (HasFailure() && console)
      std::cerr << "---- console log (tail) ----\n" << console->Log().right(6000).toStdString() << std::endl;
    console.reset();
    sim.reset();
  }
  void ExpectClosesCleanly() {
    ASSERT_TRUE(console->Post(hv::WM_CLOSE)) << "the console's bus window is gone";
    ASSERT_TRUE(console->WaitExit(8000)) << "the console did not end after WM_CLOSE";
    EXPECT_EQ(console->ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console->ExitCode(), 0);
  }

  std::unique_ptr<Simulator> sim;
  std::unique_ptr<Console> console;
};

// --- channel security -------------------------------------------------------------------------

// Only SSL_TYPE 0 puts the channel on plain TCP; any other value, or none, means TLS. A TLS
// SessionServer accepts the agent only when the channel really speaks TLS to it.
struct Security {
  const char* name;
  const char* config;
};
void PrintTo(const Security& s, std::ostream* os) { *os << s.name; }

class ChannelSecurityE2E : public SessionChannelE2E, public ::testing::WithParamInterface<Security> {};

TEST_P(ChannelSecurityE2E, NonZeroOrAbsentSslTypeSignsInOverTls) {
  Launch({Str("--sserver-tls")});
  ASSERT_FALSE(sim->CaFile().isEmpty());
  ASSERT_TRUE(sim->Configure(QJsonDocument::fromJson(GetParam().config).object()));
  StartConsole();
  ASSERT_TRUE(console->WaitLog(kWorkStep, 25000)) << "the console never reached the work step over TLS";
  const QJsonArray logins = sim->SessionServer(0, Str("state")).value(QStringLiteral("logins")).toArray();
  ASSERT_GE(logins.size(), 1);
  EXPECT_TRUE(logins.at(0).toObject().value(QStringLiteral("accepted")).toBool());
  EXPECT_EQ(sim->SessionServer(0, Str("state")).value(QStringLiteral("errors")).toArray().size(), 0);
  ExpectClosesCleanly();
}

INSTANTIATE_TEST_SUITE_P(SslType, ChannelSecurityE2E,
                         ::testing::Values(Security{"Two", R"({"ssl_type": 2})"},
                                           Security{"One", R"({"ssl_type": 1})"},
                                           Security{"Absent", R"({"extra_tags": {"SSL_TYPE": ""}})"}),
                         [](const ::testing::TestParamInfo<Security>& info) { return std::string(info.param.name); });

// --- the SessionServer the channel reached ----------------------------------------------------

TEST_F(SessionChannelE2E, ConfirmationNamesTheSessionServerTheChannelReached) {
  Launch({Str("--sserver-count"), Str("3")});
  // The first two of the set are down: the channel tries each twice, then reaches the third.
  ASSERT_TRUE(sim->SessionServer(0, Str("close")).value(QStringLiteral("ok")).toBool());
  ASSERT_TRUE(sim->SessionServer(1, Str("close")).value(QStringLiteral("ok")).toBool());
  StartConsole();
  ASSERT_TRUE(console->WaitLog(kWorkStep, 45000)) << "the console never reached the work step";

  const QJsonArray logins = sim->SessionServer(2, Str("state")).value(QStringLiteral("logins")).toArray();
  ASSERT_EQ(logins.size(), 1);
  const QString logoutPage = logins.at(0).toObject().value(QStringLiteral("logoutPage")).toString();
  EXPECT_TRUE(logoutPage.endsWith(Str("sessionServerId=ss2"))) << logoutPage.toStdString();

  const QJsonArray confirms = sim->RequestsTo(Str("LoginOk.aspx"));
  ASSERT_EQ(confirms.size(), 1);
  EXPECT_EQ(FormValue(confirms.at(0).toObject(), Str("sessionServerId")), Str("ss2"));
  ExpectClosesCleanly();
}

// --- the agent-logout command -----------------------------------------------------------------

TEST_F(SessionChannelE2E, AgentLogoutCommandIsAcknowledgedBeforeTheConnectionCloses) {
  Launch({});
  StartConsole();
  ASSERT_TRUE(console->WaitLog(kWorkStep, 20000));
  ASSERT_TRUE(sim->SessionServer(0, Str("reset")).value(QStringLiteral("ok")).toBool());
  const qsizetype mark = console->Log().size();
  ASSERT_TRUE(sim->SessionServer(0, Str("push"), QJsonObject{{Str("command"), 30300}, {Str("sub"), 303}})
                  .value(QStringLiteral("ok"))
                  .toBool());

  // The console logs out (and closes the channel); the SessionServer must have the
  // acknowledgement first.
  QJsonArray events;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    events = sim->SessionServer(0, Str("state")).value(QStringLiteral("events")).toArray();
    for (const QJsonValue& e : events)
      if (e.toObject().value(QStringLiteral("event")).toString() == Str("closed")) return true;
    return false;
  }, 10000)) << "the connection was never closed";
  int ackAt = -1, closedAt = -1;
  for (int i = 0; i < events.size(); ++i) {
    const QJsonObject e = events.at(i).toObject();
    if (ackAt < 0 && e.value(QStringLiteral("command")).toInt() == 30301 && e.value(QStringLiteral("result")).toInt() == 100)
      ackAt = i;
    if (closedAt < 0 && e.value(QStringLiteral("event")).toString() == Str("closed")) closedAt = i;
  }
  EXPECT_GE(ackAt, 0) << "no acknowledgement reached the SessionServer: "
                      << QJsonDocument(events).toJson(QJsonDocument::Compact).toStdString();
  EXPECT_LT(ackAt, closedAt);
  EXPECT_TRUE(console->WaitLog(Str("SessionServer : received command from the COM : Agent Logout"), 5000, mark));
  EXPECT_TRUE(console->WaitLog(kLoginStep, 10000, mark)) << "the console did not return to the login window";
  ExpectClosesCleanly();
}

// --- translations with values -----------------------------------------------------------------

// A translation with more conversions than the program has values (or ones it never fills) is
// shown as it stands around the values it does have: never read past them.
TEST_F(SessionChannelE2E, MalformedTranslationOfTheLockedAccountMessageIsShownNotExecuted) {
  Launch({});
  const QString program = QFileInfo(console->ConfigDir()).dir().path() + Str("/program");
  const QString languages = program + Str("/Languages");
  const QString staged = QFileInfo(languages).symLinkTarget();
  ASSERT_FALSE(staged.isEmpty()) << "the console's program folder has no staged language folder";
  ASSERT_TRUE(QFile::remove(languages));
  ASSERT_TRUE(QDir().mkpath(languages));
  for (const QString& name : QDir(staged).entryList(QDir::Files)) {
    QFile in(staged + QLatin1Char('/') + name);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    if (name == Str("hvv_eng.lng")) {
      const QByteArray key = "IDS_MSG_LOGIN_FAIL_TRY_AGAIN_AFTER_TIME=";
      const qsizetype at = text.indexOf(key);
      ASSERT_GE(at, 0);
      const qsizetype end = text.indexOf('\n', at);
      text.replace(at, end - at, key + "Locked %s min %d s %n %s %n %ls %%");
    }
    QFile out(languages + QLatin1Char('/') + name);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
  }
  ASSERT_TRUE(sim->Configure(QJsonObject{{Str("locked"), true}, {Str("remaining_minute"), 4}, {Str("remaining_second"), 30}}));
  StartConsole();
  const QString expected = MessageBoxLine(16, Str("Locked 4 min 30 s %n %s %n %ls %"));
  EXPECT_TRUE(console->WaitLog(expected, 20000)) << "expected the box: " << expected.toStdString();
  ASSERT_TRUE(console->Running()) << "the console died on the translation";
  ExpectClosesCleanly();
}

}  // namespace
