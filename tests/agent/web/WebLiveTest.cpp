// The web client against the simulator (and a real proxy) on free loopback ports.
#include "agent/web/AgentWeb.h"

#include "common/Cipher.h"
#include "platform/Paths.h"
#include "tests/tools/simulator/HvsimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

class WebLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    hv::paths::SetProgramDirForTesting(m_dir.path());
    m_web.SetSettingHooks([this](const QString& n) { return m_store.value(n); },
                          [this](const QString& n, const QVariant& v) { m_store.insert(n, v); });
    m_web.AddUserHeader(S("X-KX-Request"), S("HV50-Agent"));
    m_web.Settings().proxyType = 0;
  }
  void PointAt(const HvsimProcess& sim) {
    m_web.AuthServer().SetHost(S("127.0.0.1"));
    m_web.AuthServer().port = sim.Port();
    m_web.SetSecure(false);
  }
  static QJsonArray Posts(const HvsimProcess& sim, const char* path) {
    QJsonArray out;
    for (const auto& r : sim.Requests())
      if (r.toObject().value(S("path")).toString().endsWith(S(path))) out.append(r);
    return out;
  }

  QTemporaryDir m_dir;
  QMap<QString, QVariant> m_store;
  AgentWeb m_web;
};

TEST_F(WebLive, SignInSendsTheFieldsInOrderWithTheEncryptedPassword) {
  HvsimProcess sim;
  ASSERT_TRUE(sim.Ok());
  PointAt(sim);
  m_web.AuthServer().SetUser(S("demo"));
  m_web.AuthServer().SetPassword(S("demo1234"));
  m_web.SetVersion(S("6.0.1 beta"));
  int status = 0;
  ASSERT_EQ(m_web.CallAuthPage(0, status, S("en")), 2);
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(m_web.Encurid().isEmpty());
  EXPECT_EQ(m_web.Values().userName, S("Demo Agent"));
  EXPECT_FALSE(m_web.Url(S("URL_LOGINOK")).isEmpty());

  const QJsonArray posts = Posts(sim, "/AuthWeb/AgentLoad.aspx");
  ASSERT_EQ(posts.size(), 1);
  const QJsonObject rec = posts[0].toObject();
  QStringList names;
  QMap<QString, QString> values;
  for (const auto& f : rec.value(S("form")).toArray()) {
    names << f.toArray()[0].toString();
    values.insert(f.toArray()[0].toString(), f.toArray()[1].toString());
  }
  EXPECT_EQ(names, (QStringList{S("id"), S("password"), S("localip"), S("os"), S("pcname"), S("mac"), S("lang"),
                                S("productkey"), S("usessl"), S("version")}));
  QString expectedPassword = hv::EncryptText(S("demo1234"));
  expectedPassword.replace(S("%2b"), S("+")).replace(S("%3d"), S("="));
  EXPECT_EQ(values.value(S("password")), expectedPassword);
  EXPECT_EQ(values.value(S("lang")), S("en"));
  EXPECT_EQ(values.value(S("productkey")), S("HELVO"));
  EXPECT_EQ(values.value(S("usessl")), S("0"));
  EXPECT_EQ(values.value(S("version")), S("6.0.1 beta"));
  EXPECT_FALSE(rec.value(S("body")).toString().contains(QLatin1Char(' ')));
  const QJsonObject headers = rec.value(S("headers")).toObject();
  EXPECT_EQ(headers.value(S("x-kx-request")).toString(), S("HV50-Agent"));
  EXPECT_EQ(headers.value(S("pragma")).toString(), S("no-cache"));

  // The confirmation and the logout go to the answer's pages with the token.
  EXPECT_FALSE(m_web.CallPageEx(m_web.Url(S("URL_LOGINOK")), S("encurid=") + m_web.Encurid()).isEmpty());
  EXPECT_EQ(m_web.LastReturnCode(), 100);
  EXPECT_TRUE(m_web.CallAgentLogOutPage());
}

TEST_F(WebLive, SignInEscapesTheIdAndExternalModeSendsKr) {
  HvsimProcess sim;
  ASSERT_TRUE(sim.Ok());
  PointAt(sim);
  m_web.AuthServer().SetUser(S("a+b=c&d"));
  m_web.AuthServer().SetPassword(S("pw"));
  int status = 0;
  EXPECT_EQ(m_web.CallAuthPage(0, status, S("en")), 101);
  const QString body = Posts(sim, "AgentLoad.aspx")[0].toObject().value(S("body")).toString();
  EXPECT_TRUE(body.startsWith(S("id=a%2bb%3dc%26d&password="))) << body.toStdString();

  m_web.SetLoginMode(1);
  m_web.AuthServer().SetUser(S("ext user"));
  EXPECT_EQ(m_web.CallAuthPage(0, status, S("en")), 2);
  const QJsonObject rec = Posts(sim, "agent/external_user_login")[0].toObject();
  EXPECT_TRUE(rec.value(S("body")).toString().startsWith(S("externalUserId=ext+user&localip=")));
  EXPECT_TRUE(rec.value(S("body")).toString().contains(S("&lang=kr&")));
}

TEST_F(WebLive, LoginWalksTheAlternateServers) {
  HvsimProcess sim({S("--alt-auth-servers"), S("3")});
  ASSERT_TRUE(sim.Ok());
  PointAt(sim);
  const QJsonArray hosts = sim.Ports().value(S("alt_auth_hosts")).toArray();
  ASSERT_EQ(hosts.size(), 3);
  QStringList set;
  for (const auto& h : hosts) set.prepend(QStringLiteral("%1|%2|id-%1|0").arg(h.toString()).arg(sim.Port()));
  m_store.insert(S("MULTIAUTHSERVER"), set.join(QLatin1Char(',')));
  ASSERT_TRUE(m_web.LoadAuthServerSet());
  m_web.AuthServer().SetUser(S("demo"));
  m_web.AuthServer().SetPassword(S("demo1234"));

  struct Case { const char* config; int outcome; QList<int> servers; };
  const Case cases[] = {
      {R"({"servers":{"0":"drop","1":"drop","2":"drop","3":"drop"}})", 0, {0, 1, 2, 3}},
      {R"({"server_retcode":{"0":950}})", 2, {0, 1}},
      {R"({"server_retcode":{"0":1001}})", 1001, {0}},
      {R"({"servers":{"0":"hang","1":"down"}})", 2, {0, 2}},
  };
  m_web.SetTimeoutMs(1500);
  for (const Case& c : cases) {
    sim.Call("POST", S("/_sim/reset"));
    sim.Config(c.config);
    int status = 0;
    EXPECT_EQ(m_web.CallAuthPageOverServers(0, status, S("en")), c.outcome) << c.config;
    QList<int> servers;
    for (const auto& r : Posts(sim, "AgentLoad.aspx")) servers << r.toObject().value(S("server")).toInt();
    EXPECT_EQ(servers, c.servers) << c.config;
  }
}

TEST_F(WebLive, PageCallOutcomesAndSessionRejection) {
  HvsimProcess sim;
  ASSERT_TRUE(sim.Ok());
  int rejected = 0;
  m_web.SetSessionRejectedHandler([&] { ++rejected; });
  const QString page = sim.Base() + S("/AuthWeb/AnyPage.aspx");
  EXPECT_EQ(m_web.CallPageCode(QString(), S("x=1")), HVWeb::PageNoUrl);
  EXPECT_TRUE(sim.Requests().isEmpty());
  EXPECT_EQ(m_web.CallPageCode(page, S("x=1")), HVWeb::PageSuccess);
  sim.Config(R"({"page_retcode":{"AnyPage.aspx":9999}})");
  EXPECT_EQ(m_web.CallPageCode(page, S("x=1")), HVWeb::PageRefused);
  EXPECT_EQ(rejected, 1);
  sim.Config(R"({"servers":{"0":"drop"}})");
  EXPECT_EQ(m_web.CallPageCode(page, S("x=1")), HVWeb::PageTransportFailed);
  EXPECT_TRUE(m_web.CallPageEx(page, S("x=1")).isEmpty());
  sim.Config(R"({"servers":{"0":"up"},"page_retcode":null})");
  EXPECT_EQ(m_web.CallPageViewerForceClose(page, S("a b")), S("<RETCODE>100</RETCODE>"));
  EXPECT_EQ(sim.Requests().last().toObject().value(S("body")).toString(), S("a+b"));
}

TEST_F(WebLive, BrokenAnswersAreCutCleanedAndSurvived) {
  HvsimProcess sim;
  ASSERT_TRUE(sim.Ok());
  const QString page = sim.Base() + S("/AuthWeb/AnyPage.aspx");
  // Far beyond the answer buffer: kept to the buffer, no crash.
  sim.Config(R"({"raw_answer":"<RETCODE>100</RETCODE><A>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</A>","raw_answer_repeat":200000})");
  QString answer = m_web.CallPageEx(page, S("x"));
  EXPECT_EQ(answer.size(), HttpClient::kAnswerUnits - 1);
  EXPECT_EQ(m_web.LastReturnCode(), 100);
  // Escapes: %26 %20 %3C %3E are cleaned, %2B stays.
  sim.Config(R"({"raw_answer":"<RETCODE>100</RETCODE><V>a%26b%20c%3CX%3E%2B</V>","raw_answer_repeat":1})");
  EXPECT_EQ(HVWeb::GetTag(m_web.CallPageEx(page, S("x")), S("V")), S("a&b c<X>%2B"));
  // Bytes that are not UTF-8 become replacement characters, the tags still read.
  sim.Config(R"({"raw_answer_hex":"3c524554434f44453e3130303c2f524554434f44453e3c4e3efffe80c33c2f4e3e"})");
  answer = m_web.CallPageEx(page, S("x"));
  EXPECT_EQ(m_web.LastReturnCode(), 100);
  EXPECT_TRUE(HVWeb::GetTag(answer, S("N")).contains(QChar(0xFFFD)));
  // Empty and truncated answers: code 0, login outcome 0 is never "signed in".
  sim.Config(R"({"raw_answer":"<RETCODE>10","raw_answer_hex":null})");
  m_web.CallPageEx(page, S("x"));
  EXPECT_EQ(m_web.LastReturnCode(), 0);
  PointAt(sim);
  int status = 0;
  EXPECT_EQ(m_web.CallAuthPage(0, status, S("en")), 0);
}

TEST_F(WebLive, ServerThatNeverAnswersTimesOut) {
  EXPECT_EQ(HttpClient::kDefaultTimeoutMs, 15000);
  HvsimProcess sim;
  ASSERT_TRUE(sim.Ok());
  sim.Config(R"({"hang":true})");
  m_web.SetTimeoutMs(1000);
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(m_web.CallPageEx(sim.Base() + S("/AuthWeb/AnyPage.aspx"), S("x")).isEmpty());
  EXPECT_LT(t.elapsed(), 5000);
  EXPECT_GE(t.elapsed(), 900);
  EXPECT_NE(m_web.LastError(), 0);
}

TEST_F(WebLive, TlsIsVerifiedAndTheTestCaIsAccepted) {
  HvsimProcess sim({S("--https-port"), S("0")});
  ASSERT_TRUE(sim.Ok());
  ASSERT_GT(sim.HttpsPort(), 0);
  const QString page = QStringLiteral("https://127.0.0.1:%1/AuthWeb/AnyPage.aspx").arg(sim.HttpsPort());
  EXPECT_EQ(m_web.CallPageCode(page, S("x")), HVWeb::PageTransportFailed);
  EXPECT_TRUE(m_web.LastErrorText().contains(S("certificate"), Qt::CaseInsensitive)) << m_web.LastErrorText().toStdString();
  m_web.SetCaFile(sim.Ca());
  EXPECT_EQ(m_web.CallPageCode(page, S("x")), HVWeb::PageSuccess);
  // The secure flag with the auth page.
  m_web.AuthServer().SetHost(S("127.0.0.1"));
  m_web.AuthServer().port = sim.HttpsPort();
  m_web.SetSecure(true);
  m_web.AuthServer().SetUser(S("demo"));
  m_web.AuthServer().SetPassword(S("demo1234"));
  int status = 0;
  EXPECT_EQ(m_web.CallAuthPage(0, status, S("en")), 2);
  EXPECT_TRUE(m_web.Url(S("URL_LOGINOK")).startsWith(S("https://")));
}

// A real HTTP proxy with basic authentication (Debian's tinyproxy), on a free port.
class Tinyproxy {
 public:
  Tinyproxy(const QString& dir, const char* user, const char* password) {
    for (const char* p : {"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"})
      if (QFileInfo::exists(QString::fromLatin1(p))) m_binary = QString::fromLatin1(p);
    if (m_binary.isEmpty()) return;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
    probe.close();
    const QString conf = dir + S("/tinyproxy.conf");
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Critical\n"
                           "BasicAuth %2 %3\nDisableViaHeader Yes\n")
                .arg(m_port)
                .arg(QString::fromLatin1(user), QString::fromLatin1(password))
                .toUtf8());
    f.close();
    m_process.start(m_binary, {S("-d"), S("-c"), conf});
    m_process.waitForStarted(3000);
    for (int i = 0; i < 50; ++i) {
      QTcpSocket s;
      s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
      if (s.waitForConnected(100)) {
        m_ready = true;
        break;
      }
      QThread::msleep(100);
    }
  }
  ~Tinyproxy() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.terminate();
      if (!m_process.waitForFinished(3000)) m_process.kill();
      m_process.waitForFinished(2000);
    }
  }
  bool Missing() const { return m_binary.isEmpty(); }
  bool Ready() const { return m_ready; }
  int Port() const { return m_port; }

 private:
  QString m_binary;
  QProcess m_process;
  int m_port = 0;
  bool m_ready = false;
};

TEST_F(WebLive, PostsGoThroughAnAuthenticatingProxy) {
  Tinyproxy proxy(m_dir.path(), "puser", "ppass");
  if (proxy.Missing()) GTEST_SKIP() << "tinyproxy is not installed";
  ASSERT_TRUE(proxy.Ready());
  HvsimProcess sim;
  ASSERT_TRUE(sim.Ok());
  PointAt(sim);
  m_web.AuthServer().SetUser(S("demo"));
  m_web.AuthServer().SetPassword(S("demo1234"));
  ServerRecord& rec = m_web.Settings().proxy;
  rec.SetHost(S("127.0.0.1"));
  rec.port = proxy.Port();
  rec.SetUser(S("puser"));
  rec.SetPassword(S("ppass"));
  m_web.Settings().proxyType = 1;
  int status = 0;
  EXPECT_EQ(m_web.CallAuthPage(0, status, S("en")), 2);
  EXPECT_EQ(Posts(sim, "AgentLoad.aspx").size(), 1);

  // Wrong proxy password: refused by the proxy (tinyproxy says 401, others 407), no sign-in.
  rec.SetPassword(S("wrong"));
  EXPECT_EQ(m_web.CallAuthPage(0, status, S("en")), 0);
  EXPECT_TRUE(status == 407 || status == 401) << status;
  EXPECT_EQ(Posts(sim, "AgentLoad.aspx").size(), 1);

  // Discovery (bit 2) takes the environment's proxy into the record.
  rec.SetHost(QString());
  qputenv("http_proxy", QStringLiteral("http://puser:ppass@127.0.0.1:%1").arg(proxy.Port()).toUtf8());
  m_web.Settings().proxyType = 1 | 4;
  EXPECT_EQ(m_web.CallAuthPage(0, status, S("en")), 2);
  qunsetenv("http_proxy");
  EXPECT_EQ(rec.Host(), S("127.0.0.1"));
  EXPECT_EQ(rec.Password(), S("ppass"));
}

}  // namespace
