// The account roads of the sign-in against the real simulator: an expired password changed in
// its dialog, an account in use elsewhere closed from the account-in-use dialog, and a proxy set
// in the network settings before the sign-in, used by the sign-in and by the SessionServer
// channel through a real tinyproxy.

#include "common/Cipher.h"
#include "tests/e2e/ConsoleHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::Console;
using e2e::LanguageText;
using e2e::Simulator;

// kWmCommand and kTrayLogin go together: SignIn posts this message with this id to the console to
// start a sign-in, as the tray would.
constexpr quint32 kWmCommand = 0x0111;
constexpr quint64 kTrayLogin = 2010;
// The console logs each main-frame step it enters, so tests wait for the work step to prove a
// sign-in got through and count login-step lines to see a return to the login window.
const QString kWorkStep = QStringLiteral("CMainFrame::EnterStep(3)");
const QString kLoginStep = QStringLiteral("CMainFrame::EnterStep(2)");

// Reading literals as UTF-8 keeps the non-ASCII characters of the test passwords intact.
QString Str(const char* s) { return QString::fromUtf8(s); }

// The field names of a recorded form post, in the order they were sent.
QStringList FormNames(const QJsonObject& request) {
  // Each entry of the recorded "form" array is itself a [name, value] array, and only element 0 is
  // kept, so repeated names appear as often as they were sent. An absent "form" gives an empty
  // list.
  QStringList names;
  for (const QJsonValue& f : request.value(QStringLiteral("form")).toArray()) names << f.toArray().at(0).toString();
  return names;
}

// The raw value of a field as it stood in the body (before any decoding).
QString RawField(const QJsonObject& request, const QString& name) {
  // Matching needs '=' right after the name, so "pwd" does not match a field such as "pwdx". The
  // first match wins, and its text is returned without percent-decoding, so it can be compared
  // byte for byte with hv::EncryptText.
  for (const QString& piece : request.value(QStringLiteral("body")).toString().split(QLatin1Char('&')))
    if (piece.startsWith(name + QLatin1Char('='))) return piece.mid(name.size() + 1);
  // An absent field and a field sent empty both give an empty string.
  return QString();
}

// Debian's tinyproxy on a free port with a configuration of the test's own, optionally with
// basic authentication; its log names every request it carried.
class Tinyproxy {
 public:
  // When neither path exists nothing is started: Missing() reports it, Port() stays 0 and the test
  // skips.
  Tinyproxy(const QString& dir, const QString& user, const QString& password) : m_log(dir + Str("/tinyproxy.log")) {
    // If both paths exist, the later one is used.
    for (const char* p : {"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"})
      if (QFileInfo::exists(QString::fromLatin1(p))) m_binary = QString::fromLatin1(p);
    if (m_binary.isEmpty()) return;
    // Binding port 0 makes the system choose a free port, which is read back and released so
    // tinyproxy can bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
    probe.close();
    const QString conf = dir + Str("/tinyproxy.conf");
    QFile f(conf);
    // If the configuration cannot be written, the process never starts and Ready() stays false, so
    // the test fails on Ready rather than skipping.
    if (!f.open(QIODevice::WriteOnly)) return;
    QString text = Str("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\nLogFile \"%2\"\n")
                       .arg(m_port)
                       .arg(m_log);
    // The BasicAuth line is added only when a user is given; an empty user leaves the proxy open,
    // which is the "Open" case.
    if (!user.isEmpty()) text += Str("BasicAuth %1 %2\n").arg(user, password);
    f.write(text.toUtf8());
    f.close();
    // -d keeps tinyproxy in the foreground, so QProcess owns it and the destructor can stop it.
    m_process.start(m_binary, {Str("-d"), Str("-c"), conf});
    m_process.waitForStarted(3000);
    // Readiness is polled by connecting: up to 50 tries, each waiting up to 100 ms for the
    // connection and sleeping 100 ms after a failure, so about 10 s at most.
    for (int i = 0; i < 50 && !m_ready; ++i) {
      QTcpSocket s;
      s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
      m_ready = s.waitForConnected(100);
      if (!m_ready) QThread::msleep(100);
    }
  }
  ~Tinyproxy() {
    // Returns at once when the binary was missing or the process has already ended.
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    // terminate lets tinyproxy exit on its own; kill follows if it has not finished within 3 s.
    if (!m_process.waitForFinished(3000)) m_process.kill();
    m_process.waitForFinished(2000);
  }
  bool Missing() const { return m_binary.isEmpty(); }
  bool Ready() const { return m_ready; }
  int Port() const { return m_port; }
  // The whole file is read on each call, so the text holds every request so far. A log that is
  // absent or unreadable gives an empty string, and the contains() checks on it then fail.
  QString Log() const {
    QFile f(m_log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private:
  QString m_binary, m_log;
  QProcess m_process;
  int m_port = 0;
  bool m_ready = false;
};

class AccountE2E : public ::testing::Test {
 protected:
  // The simulator is a fixture member, so each test gets its own. The console is pointed at that
  // simulator's HTTP port, and its settings are written before Start.
  void SetUp() override {
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    console = std::make_unique<Console>(sim.HttpPort());
    console->WriteSettings(0x3);
    // The platform and display are passed on only when screenshots are wanted. Otherwise the
    // Console keeps its own environment.
    if (Shooting()) {
      console->SetEnv(Str("QT_QPA_PLATFORM"), Str("xcb"));
      console->SetEnv(Str("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    }
  }
  static bool Shooting() {
    // Both conditions are needed: a folder to write to, and the xcb platform, because the capture
    // grabs a real X display.
    return !qEnvironmentVariable("HV_SCREENSHOT_DIR").isEmpty() && qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("xcb");
  }
  void TearDown() override {
    // The tail is printed before reset, because resetting the Console ends the console and its
    // log.
    if (HasFailure() && console) std::cerr << "---- console log (tail) ----\n" << console->Log().right(6000).toStdString();
    console.reset();
  }
  void StartAtLogin() {
    // Start counts only once the login step is logged, and tests that press login-window buttons
    // rely on that wait.
    ASSERT_TRUE(console->Start({}));
    ASSERT_TRUE(console->WaitLog(kLoginStep, 20000)) << "the login window never came";
  }
  void SignIn(const QString& id, const QString& password) {
    // SignIn waits for no result; callers wait for the step or dialog they expect.
    ASSERT_TRUE(console->TypeLogin(id, password));
    ASSERT_TRUE(console->Post(kWmCommand, kTrayLogin));
  }
  bool WaitShown(const QString& window) {
    return QTest::qWaitFor([&] { return console->WindowShown(window); }, 15000);
  }
  // from is an offset into the log: only text after it is searched, so a line left by an earlier
  // box is not matched again.
  bool WaitBox(const QString& line, qsizetype from = 0) { return console->WaitLog(line, 15000, from); }
  // Under a display (xvfb-run with QT_QPA_PLATFORM=xcb) and with HV_SCREENSHOT_DIR set: a picture
  // of the whole screen, for a person to look at the dialog over the console.
  static void Shot(const char* name) {
    if (!Shooting()) return;
    const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    QTest::qWait(400);  // the dialog's first paint
    // ImageMagick's import grabs the root window. Its exit code is ignored, so a missing tool
    // never fails a test.
    QProcess::execute(Str("import"), {Str("-window"), Str("root"), dir + Str("/e2e-%1.png").arg(QLatin1String(name))});
  }

  Simulator sim;
  std::unique_ptr<Console> console;
};

TEST_F(AccountE2E, ExpiredPasswordIsChangedInItsDialogAndTheNewOneSignsIn) {
  ASSERT_TRUE(sim.Configure({{Str("password_expired"), true}}));
  StartAtLogin();
  SignIn(Str("demo"), Str("demo1234"));
  ASSERT_TRUE(WaitShown(Str("DlgBasePassword"))) << "a sign-in answered 122 opens the password dialog";
  Shot("password");

  // Non-ASCII and the three characters a form body could take for its own.
  const QString next = Str("N\xC3\xA9w&p+1%\xED\x95\x9C");
  // The current password is typed along with the new one twice, before the dialog's button is
  // clicked and its localized "changed" box is awaited.
  ASSERT_TRUE(console->TypeInto(Str("PasswordCurrent"), Str("demo1234")));
  ASSERT_TRUE(console->TypeInto(Str("PasswordNew"), next));
  ASSERT_TRUE(console->TypeInto(Str("PasswordConfirm"), next));
  ASSERT_TRUE(console->Click(Str("DialogButton1031")));
  ASSERT_TRUE(WaitBox(Str("CDlgPassword::MessageBox : ") + LanguageText(Str("IDS_PASSWORD_CHANGED"))));
  ASSERT_TRUE(console->PressEscapeOnBox());
  ASSERT_TRUE(console->WaitLog(Str("<== CMainFrame::ShowPasswordDialog : changed"), 10000));

  const QJsonArray changes = sim.RequestsTo(Str("ChangePassword.aspx"));
  ASSERT_EQ(changes.size(), 1);
  const QJsonObject post = changes[0].toObject();
  EXPECT_EQ(FormNames(post), QStringList({Str("userid"), Str("old"), Str("pwd"), Str("confirm"), Str("lang")}));
  // The encrypted fields are compared raw, before any decoding, against EncryptText of the plain
  // text.
  EXPECT_EQ(RawField(post, Str("old")), hv::EncryptText(Str("demo1234")));
  EXPECT_EQ(RawField(post, Str("pwd")), hv::EncryptText(next));
  EXPECT_EQ(RawField(post, Str("confirm")), hv::EncryptText(next));
  // userid, unlike the encrypted fields, is read decoded through e2e::FormValue.
  EXPECT_EQ(e2e::FormValue(post, Str("userid")), Str("demo"));

  // The new password signs in, from the login window the refused sign-in went back to.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->Log().count(kLoginStep) >= 2; }, 10000));
  // The mark is taken after the second login step, so the work-step wait below matches only what
  // follows the second sign-in.
  const qsizetype mark = console->Log().size();
  SignIn(Str("demo"), next);
  ASSERT_TRUE(console->WaitLog(kWorkStep, 20000, mark)) << "the new password did not sign in";
  // last() takes the newest AgentLoad post, the one made with the new password.
  EXPECT_EQ(e2e::FormValue(sim.RequestsTo(Str("AgentLoad.aspx")).last().toObject(), Str("id")), Str("demo"));
}

TEST_F(AccountE2E, AccountInUseListsTheOthersAndTheForcedCloseSignsIn) {
  ASSERT_TRUE(sim.Configure(
      {{Str("login_retcode"), 109},
       {Str("in_use_self"), true},
       {Str("in_use_list"), QJsonArray{QJsonObject{{Str("encurid"), Str("OTHER1")}, {Str("usrname"), Str("Kim")},
                                                   {Str("pcname"), Str("DESK-7")}, {Str("localaddr"), Str("10.0.0.7")}}}}}));
  StartAtLogin();
  SignIn(Str("demo"), Str("demo1234"));
  ASSERT_TRUE(WaitShown(Str("DlgBaseUserOverlap")));
  // Two entries came (the agent's own first); only the other one is listed.
  EXPECT_TRUE(console->WaitLog(Str("CMainFrame::ShowAccountInUse : 1 other connections, forced close 1"), 5000));
  Shot("account-in-use");
  // The mark is taken before the click, so the work step that is found is the one after the forced
  // close.
  const qsizetype mark = console->Log().size();
  ASSERT_TRUE(console->Click(Str("DialogButton1031")));
  ASSERT_TRUE(console->WaitLog(kWorkStep, 25000, mark)) << "the forced close did not sign in";

  const QJsonArray kills = sim.RequestsTo(Str("KillAgent.aspx"));
  ASSERT_EQ(kills.size(), 1);
  const QJsonObject kill = kills[0].toObject();
  EXPECT_EQ(FormNames(kill), QStringList({Str("encurid")}));
  const QString token = e2e::FormValue(kill, Str("encurid"));
  EXPECT_TRUE(token.startsWith(Str("ENC"))) << "the agent's own token, not another's: " << qPrintable(token);
  // Two AgentLoad posts are expected: the one answered 109 and the one after the forced close.
  EXPECT_EQ(sim.RequestsTo(Str("AgentLoad.aspx")).size(), 2);
}

TEST_F(AccountE2E, EmptyInUseListAndRefusedForcedCloseLeaveTheLoginWindow) {
  // The list is a malformed string, the count claims 40000 entries and the kill answer is empty.
  // The console must still show the dialog, list 0 others and report the failed close.
  ASSERT_TRUE(sim.Configure({{Str("login_retcode"), 109}, {Str("in_use_list"), Str("<ENCURID>broken")},
                             {Str("in_use_count"), 40000}, {Str("kill_answer"), QString()}}));
  StartAtLogin();
  SignIn(Str("demo"), Str("demo1234"));
  ASSERT_TRUE(WaitShown(Str("DlgBaseUserOverlap")));
  EXPECT_TRUE(console->WaitLog(Str("CMainFrame::ShowAccountInUse : 0 other connections"), 5000));
  ASSERT_TRUE(console->Click(Str("DialogButton1031")));
  ASSERT_TRUE(WaitBox(e2e::MessageBoxLine(48, LanguageText(Str("IDS_MSG_FORCED_CLOSE_FAIL")))));
  ASSERT_TRUE(console->PressEscapeOnBox());
  // The console is still running and only the first AgentLoad post exists, so the failed close
  // neither retried the sign-in nor ended the program.
  EXPECT_EQ(sim.RequestsTo(Str("AgentLoad.aspx")).size(), 1) << "no sign-in after a failed close";
  EXPECT_TRUE(console->Running());
}

// Leaving either dialog without acting posts nothing more and returns to the login window: a
// 123 (a first password to set) cancelled, and a 109 whose service allows no forced close.
TEST_F(AccountE2E, DialogsLeftWithoutActingReturnToTheLoginWindow) {
  // Each case gives the simulator configuration as JSON, the dialog expected, the button that
  // leaves it, the page that must receive no post, and whether DialogButton1032 is shown.
  struct Case {
    const char* config;
    const char* dialog;
    const char* button;
    const char* page;
    bool secondButton;
  } cases[] = {
      {R"({"login_retcode": 123})", "DlgBasePassword", "DialogButton1032", "ChangePassword.aspx", true},
      {R"({"login_retcode": 109, "forced_kill": 0, "in_use_list": [{"encurid": "X", "usrname": "Kim"}]})",
       "DlgBaseUserOverlap", "DialogButton1031", "KillAgent.aspx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    // A fresh console replaces the previous one, which ends it. In the first pass it replaces the
    // unstarted one from SetUp.
    console = std::make_unique<Console>(sim.HttpPort());
    console->WriteSettings(0x3);
    // Reset comes before Configure, so one case's settings do not carry into the next and the
    // request counts below cover this case alone.
    ASSERT_TRUE(sim.Call("POST", Str("/_sim/reset")).isObject());
    ASSERT_TRUE(sim.Configure(QJsonDocument::fromJson(c.config).object()));
    StartAtLogin();
    SignIn(Str("demo"), Str("demo1234"));
    ASSERT_TRUE(WaitShown(Str(c.dialog)));
    // The second button is shown only in the password case.
    EXPECT_EQ(console->WidgetShown(Str("DialogButton1032")), c.secondButton);
    ASSERT_TRUE(console->Click(Str(c.button)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console->WindowShown(Str(c.dialog)); }, 10000));
    // A second login-step line shows the console went back to the login window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->Log().count(kLoginStep) >= 2; }, 10000));
    EXPECT_TRUE(sim.RequestsTo(Str(c.page)).isEmpty());
    EXPECT_EQ(sim.RequestsTo(Str("AgentLoad.aspx")).size(), 1);
    EXPECT_EQ(console->CountLog(kWorkStep), 0);
  }
}

// A proxy entered in the network settings before the sign-in carries the sign-in post and the
// SessionServer channel's tunnel, with and without the proxy's basic authentication.
class ProxyE2E : public AccountE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(ProxyE2E, ProxyFromTheDialogCarriesSignInAndChannel) {
  const bool auth = GetParam();
  QTemporaryDir dir;
  Tinyproxy proxy(dir.path(), auth ? Str("puser") : QString(), auth ? Str("p4ss") : QString());
  if (proxy.Missing()) GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh installs it)";
  // A missing binary skips the test, but an installed proxy that never accepted connections fails
  // it.
  ASSERT_TRUE(proxy.Ready());
  StartAtLogin();
  ASSERT_TRUE(console->Click(Str("NetworkButton")));
  ASSERT_TRUE(WaitShown(Str("DlgBaseSettingNet")));
  ASSERT_TRUE(console->Click(Str("NetUseProxy")));
  // The proxy controls may not accept input right after NetUseProxy is clicked, so Click and
  // TypeInto are retried for up to 3 s.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->Click(Str("NetProxyManual")); }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->TypeInto(Str("NetProxyAddress"), Str("127.0.0.1")); }, 3000));
  ASSERT_TRUE(console->TypeInto(Str("NetProxyPort"), QString::number(proxy.Port())));
  // In the open case the empty strings clear the user and password fields.
  ASSERT_TRUE(console->TypeInto(Str("NetProxyUser"), auth ? Str("puser") : QString()));
  ASSERT_TRUE(console->TypeInto(Str("NetProxyPassword"), auth ? Str("p4ss") : QString()));
  if (auth) Shot("network");
  ASSERT_TRUE(console->Click(Str("DialogButton1031")));
  // The stored line is awaited before signing in, so the sign-in reads the new proxy settings.
  ASSERT_TRUE(console->WaitLog(Str("CDlgSettingNet : stored"), 10000));

  SignIn(Str("demo"), Str("demo1234"));
  ASSERT_TRUE(console->WaitLog(kWorkStep, 25000)) << "no sign-in through the proxy";
  const QString log = proxy.Log();
  EXPECT_TRUE(log.contains(Str("AgentLoad.aspx"))) << "the sign-in did not go through the proxy:\n" << qPrintable(log);
  // A port of 0 or a missing state value fails the check below, as does a log without a CONNECT to
  // that port.
  const int sserverPort = sim.SessionServer(Str("state")).value(Str("port")).toInt();
  const QString tunnel = Str("CONNECT 127.0.0.1:%1").arg(sserverPort);
  EXPECT_TRUE(sserverPort > 0 && log.contains(tunnel)) << "no tunnel to the SessionServer (" << sserverPort
                                                        << "):\n" << qPrintable(log);
  // The sign-in saved the settings: the proxy record and its type are in the settings tree.
  QFile tree(console->ConfigDir() + Str("/registry.dat"));
  ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
  const QString stored = QString::fromUtf8(tree.readAll());
  EXPECT_TRUE(stored.contains(Str("dword:ProxyType=3\n")));
  const QString hostHex = QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(u"127.0.0.1"), 18).toHex());
  EXPECT_TRUE(stored.contains(Str("hex:Proxy=") + hostHex)) << qPrintable(stored);
}

// The name generator suffixes the two runs with Open and Basic.
INSTANTIATE_TEST_SUITE_P(Auth, ProxyE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Basic" : "Open"; });

TEST_F(AccountE2E, UnreachableProxyIsNamedInTheAgentsLanguage) {
  // A port the system just handed out and released is taken as one with no listener, so the proxy
  // cannot be reached on it.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const int closed = probe.serverPort();
  probe.close();
  StartAtLogin();
  ASSERT_TRUE(console->Click(Str("NetworkButton")));
  ASSERT_TRUE(WaitShown(Str("DlgBaseSettingNet")));
  ASSERT_TRUE(console->Click(Str("NetUseProxy")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->Click(Str("NetProxyManual")); }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->TypeInto(Str("NetProxyAddress"), Str("127.0.0.1")); }, 3000));
  ASSERT_TRUE(console->TypeInto(Str("NetProxyPort"), QString::number(closed)));
  ASSERT_TRUE(console->Click(Str("DialogButton1031")));
  ASSERT_TRUE(console->WaitLog(Str("CDlgSettingNet : stored"), 10000));
  SignIn(Str("demo"), Str("demo1234"));
  // The localized text has its %s replaced by host:port, the form the console is expected to log.
  const QString text = LanguageText(Str("IDS_MSG_PROXY_UNREACHABLE")).replace(Str("%s"), Str("127.0.0.1:%1").arg(closed));
  EXPECT_TRUE(console->WaitLog(Str("CMainFrame::MessageBox(style 16) : ") + text, 20000));
  Shot("proxy-unreachable");
  // No AgentLoad post shows that the sign-in stopped at the proxy.
  EXPECT_TRUE(sim.RequestsTo(Str("AgentLoad.aspx")).isEmpty());
}

}  // namespace
