// The channel against the simulator's SessionServer on 127.0.0.1: sign-in, keep-alive,
// reconnect and the server-set walk, the HTTP proxy relay, TLS, and hostile frames.
#include "agent/channel/BaseNet.h"
#include "agent/channel/HVAgentSServer.h"
#include "tests/agent/channel/TestSupport.h"
#include "tools/simulator/sserver/SimSessionServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// Spins the Qt event loop until done returns true or ms milliseconds pass, so socket, timer and
// simulator events keep flowing while a test waits; the result says whether the condition was met
// in time.
bool WaitFor(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

// A port nothing listens on: bound once, then released.
quint16 DeadPort() {
  // Port 0 lets the system pick a free port. Once the server closes, nothing listens there, so a
  // connect to it is refused. The proxy test also uses it as a free port for the proxy to bind.
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  const quint16 p = s.serverPort();
  s.close();
  return p;
}

// A small HTTP CONNECT proxy with basic authentication, enough to carry the channel.
class TestProxy : public QTcpServer {
 public:
  // The proxy compares the request head against "Proxy-Authorization: Basic " plus the base64 of
  // user:password. The tests change password to provoke a 407.
  QByteArray user = "puser", password = "ppass";
  // When set, the head is still collected, but it is neither recorded in requests nor answered.
  // The client's connect attempt then hangs, which the closing-bound test relies on.
  bool silent = false;  // accepts and never answers
  // Counted only when the upstream socket has connected, just before the 200 reply is sent, so
  // refused upstream targets do not count.
  int tunnels = 0;
  // One entry per complete request head that passed the silent check, recorded before
  // authentication is judged.
  QList<QByteArray> requests;

  // Each accepted socket gets its own shared head buffer, collected across readyRead calls until
  // the blank line "\r\n\r\n" ends the head. Only then is the request answered with 407 or
  // relayed.
  TestProxy() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* in = nextPendingConnection()) {
        auto head = std::make_shared<QByteArray>();
        connect(in, &QTcpSocket::readyRead, this, [this, in, head] {
          // After the head is marked done below, further reads on this socket belong to the
          // tunnel, and the relay handler forwards them; this handler must then ignore them.
          if (head->endsWith("\r\n\r\n")) return;
          head->append(in->readAll());
          // A partial head waits for the next readyRead.
          if (!head->contains("\r\n\r\n") || silent) return;
          requests.append(*head);
          const QByteArray auth = "Proxy-Authorization: Basic " + (user + ':' + password).toBase64();
          // With missing or different credentials the reply is 407 and the client is closed. The
          // channel reports this status as its failed attempt's code, which the wrong-password
          // test checks.
          if (!head->contains(auth)) {
            in->write("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
            in->disconnectFromHost();
            return;
          }
          const QList<QByteArray> target = head->split(' ').value(1).split(':');
          // Parented to the client socket, so it is deleted together with it.
          auto* out = new QTcpSocket(in);
          // The 200 reply waits for the upstream connection, so the client never sends payload
          // before there is somewhere to forward it.
          connect(out, &QTcpSocket::connected, in, [this, in] {
            ++tunnels;
            in->write("HTTP/1.1 200 Connection established\r\n\r\n");
          });
          connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
          // From here the client's bytes go straight upstream. The head handler above returns
          // early for them because of the marker appended below.
          connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
          // A close on either side closes the other, so a dropped SessionServer connection reaches
          // the channel as a lost connection.
          connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
          connect(in, &QTcpSocket::disconnected, out, [out] { out->disconnectFromHost(); });
          head->append("\r\n\r\n");  // marks the head done
          out->connectToHost(QString::fromLatin1(target.value(0)), target.value(1).toUShort());
        });
      }
    });
  }
};

// Each test starts its own simulator server and channel. Both report to the shared recording
// listener, whose counters the waits poll.
class Live : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApp(); }

  // Port 0 lets the system choose a port, read back through Port(). EXPECT rather than ASSERT, so
  // the server is returned even when listening fails. certPath and keyPath are empty unless the
  // TLS fixture filled them.
  std::unique_ptr<SimSessionServer> StartServer(bool tls = false) {
    auto s = std::make_unique<SimSessionServer>();
    EXPECT_TRUE(s->Listen(QHostAddress::LocalHost, 0, tls, certPath, keyPath));
    return s;
  }
  // Identity, logout page and server set are given before Create. Each test then calls AgentLogin
  // to start connecting. The TLS tests pass 1 as security instead of the default 2.
  std::unique_ptr<CHVAgentSServer> MakeChannel(const ChannelServerSet& set, const ServerRecord* proxy = nullptr,
                                               int security = 2) {
    auto ch = std::make_unique<CHVAgentSServer>(&listener);
    ch->SetIdentity(QStringLiteral("ENC123"), QStringLiteral("agent1"), QStringLiteral("G1"), QStringLiteral("C1"));
    ch->SetLogoutPageBase(QStringLiteral("http://svc/logout4session"), QStringLiteral("ENCURID9"));
    ch->SetServerSet(set);
    EXPECT_TRUE(ch->Create(QString(), 0, proxy, security));
    return ch;
  }
  // A server set with one local entry. The default id S1 is what appears as sessionServerId in the
  // logout page.
  static ChannelServerSet One(quint16 port, const QString& id = QStringLiteral("S1")) {
    return {{QStringLiteral("127.0.0.1"), port, id}};
  }
  // Counts AgentConnected calls on the listener, so after a reconnect a test can wait for the
  // second sign-in by passing 2.
  bool SignedIn(int count = 1) {
    return WaitFor([&] { return listener.Count(QStringLiteral("AgentConnected")) >= count; }, 10000);
  }

  RecordingListener listener;
  QString certPath, keyPath;
};

}  // namespace

TEST_F(Live, SignsInAndKeepsAliveEveryFiveSeconds) {
  auto server = StartServer();
  auto ch = MakeChannel(One(server->Port()));
  ch->AgentLogin(0);
  ASSERT_TRUE(SignedIn());
  EXPECT_EQ(ch->CurrentState(), CHVAgentSServer::SignedIn);
  // The simulator's "state" control returns a JSON object; its logins array holds one entry per
  // sign-in it received.
  const QJsonObject login = server->Control(QStringLiteral("state"), {}).value(QStringLiteral("logins")).toArray().at(0).toObject();
  EXPECT_TRUE(login.value(QStringLiteral("accepted")).toBool());
  EXPECT_EQ(login.value(QStringLiteral("identity")).toString(), S("ENC123"));
  EXPECT_EQ(login.value(QStringLiteral("loginId")).toString(), S("agent1"));
  EXPECT_EQ(login.value(QStringLiteral("group")).toString(), S("G1"));
  EXPECT_EQ(login.value(QStringLiteral("center")).toString(), S("C1"));
  EXPECT_EQ(login.value(QStringLiteral("logoutPage")).toString(),
            S("http://svc/logout4session?encurid=ENCURID9&caller=session_agent&sessionServerId=S1"));

  // The real period, two ticks.
  ASSERT_TRUE(WaitFor([&] { return server->Control(QStringLiteral("state"), {}).value(QStringLiteral("keepalives")).toInt() >= 2; }, 12000));
  const QJsonObject st = server->Control(QStringLiteral("state"), {});
  const QJsonArray times = st.value(QStringLiteral("keepaliveTimes")).toArray();
  const qint64 loginAt = login.value(QStringLiteral("timeMs")).toInteger();
  // The first keep-alive is measured from the server's login timestamp, the second from the first,
  // each within 1000 ms of the 5000 ms period.
  EXPECT_NEAR(times.at(0).toInteger() - loginAt, 5000, 1000);
  EXPECT_NEAR(times.at(1).toInteger() - times.at(0).toInteger(), 5000, 1000);
  // Gives the server's answer to the last keep-alive time to arrive before the missed count is
  // read.
  QTest::qWait(100);
  EXPECT_EQ(ch->MissedKeepAlives(), 0);
}

TEST_F(Live, DroppedConnectionReconnectsAfterThreeSeconds) {
  auto server = StartServer();
  auto ch = MakeChannel(One(server->Port()));
  ch->AgentLogin(0);
  ASSERT_TRUE(SignedIn());
  QElapsedTimer t;
  t.start();
  // "drop" closes the connection from the server side while the channel is signed in, with the
  // listener's reconnect setting left at its default.
  server->Control(QStringLiteral("drop"), {});
  ASSERT_TRUE(WaitFor([&] { return listener.Count(QStringLiteral("AgentReconnecting")) == 1; }, 2000));
  EXPECT_EQ(ch->CurrentState(), CHVAgentSServer::WaitingToReconnect);
  ASSERT_TRUE(SignedIn(2));
  // The new sign-in comes no sooner than about 3 s after the drop, and within 6 s.
  EXPECT_GE(t.elapsed(), 2900);
  EXPECT_LT(t.elapsed(), 6000);
  // A reconnecting channel does not log the owner out.
  EXPECT_EQ(listener.calls.filter(QStringLiteral("LogOut")).size(), 0);
}

// All three entries point at refused ports, so every attempt fails and the walk can be observed.
TEST_F(Live, WalksTheServerSetTwoAttemptsEach) {
  auto ch = MakeChannel({{QStringLiteral("127.0.0.1"), DeadPort(), S("A")},
                         {QStringLiteral("127.0.0.1"), DeadPort(), S("B")},
                         {QStringLiteral("127.0.0.1"), DeadPort(), S("C")}});
  // The 30 ms second period makes the retries follow each other quickly; the 5000 ms first period
  // is the keep-alive tick.
  ch->SetTimerPeriods(5000, 30);
  // The index the owner shares with its pages moves with the walk.
  auto shared = std::make_shared<std::atomic<int>>(0);
  ch->ShareServerIndex(shared);
  QList<int> order;
  QStringList ids;
  QObject::connect(ch.get(), &CHVAgentSServer::connectAttempted, ch.get(),
                   [&](int index, const QString&, int, int result) {
                     order.append(index);
                     // The shared index already holds the attempted entry when connectAttempted
                     // fires.
                     EXPECT_EQ(shared->load(), index);
                     ids.append(ch->CurrentServerId());
                     EXPECT_NE(result, 0);
                   });
  ch->AgentLogin(0);
  ASSERT_TRUE(WaitFor([&] { return order.size() >= 8; }, 10000));
  // Each entry is tried twice before moving on, and after C the walk wraps back to A: eight
  // attempts give 0,0,1,1,2,2,0,0.
  EXPECT_EQ(order.mid(0, 8), (QList<int>{0, 0, 1, 1, 2, 2, 0, 0}));
  EXPECT_EQ(ids.mid(0, 6), (QStringList{S("A"), S("A"), S("B"), S("B"), S("C"), S("C")}));
  // Between eight attempts there are at least seven waits, each reported as AgentReconnecting.
  EXPECT_GE(listener.Count(QStringLiteral("AgentReconnecting")), 7);
}

TEST_F(Live, FailedConnectWithoutReconnectStaysUnconnected) {
  // With reconnect at 0 the listener declines retries.
  listener.reconnect = 0;
  auto ch = MakeChannel(One(DeadPort()));
  ch->SetTimerPeriods(5000, 30);
  ch->AgentLogin(0);
  ASSERT_TRUE(WaitFor([&] { return !listener.connectResults.empty(); }, 5000));
  // Leaves time for any late retry or logout before checking that neither happened.
  QTest::qWait(200);
  EXPECT_NE(listener.connectResults.at(0), 0);
  EXPECT_EQ(ch->CurrentState(), CHVAgentSServer::Unconnected);
  EXPECT_EQ(listener.Count(QStringLiteral("AgentReconnecting")), 0);
  EXPECT_EQ(listener.Count(QStringLiteral("LogOut")), 0);
}

// The same drop as in the reconnect test, but with reconnect at 0 the owner is told to log out
// once.
TEST_F(Live, LostConnectionWithoutReconnectLogsOut) {
  listener.reconnect = 0;
  auto server = StartServer();
  auto ch = MakeChannel(One(server->Port()));
  ch->AgentLogin(0);
  ASSERT_TRUE(SignedIn());
  server->Control(QStringLiteral("drop"), {});
  ASSERT_TRUE(WaitFor([&] { return listener.Count(QStringLiteral("LogOut")) == 1; }, 3000));
  EXPECT_FALSE(ch->IsConnected());
}

TEST_F(Live, LossWhileLoggingOutNeitherReconnectsNorLogsOut) {
  auto server = StartServer();
  auto ch = MakeChannel(One(server->Port()));
  ch->SetTimerPeriods(5000, 30);
  ch->AgentLogin(0);
  ASSERT_TRUE(SignedIn());
  // Clearing the listener's signIn after sign-in is the state this test treats as logging out. The
  // drop that follows must trigger neither a retry nor a logout.
  listener.signIn = 0;
  server->Control(QStringLiteral("drop"), {});
  ASSERT_TRUE(WaitFor([&] { return !ch->IsConnected(); }, 3000));
  QTest::qWait(200);
  EXPECT_EQ(listener.Count(QStringLiteral("AgentReconnecting")), 0);
  EXPECT_EQ(listener.Count(QStringLiteral("LogOut")), 0);
}

TEST_F(Live, GivesUpAtTheEleventhUnansweredKeepAlive) {
  auto server = StartServer();
  auto ch = MakeChannel(One(server->Port()));
  // 40 ms keep-alive ticks make the eleven ticks quick. The 5000 ms second period keeps a
  // reconnect from sending further keep-alives before the count is read.
  ch->SetTimerPeriods(40, 5000);
  // Silent from the start: set after the sign-in, a tick that slipped in first (a loaded machine
  // runs 40 ms ticks late and in bursts) was still answered and restarted the count.
  server->Control(QStringLiteral("keepalive"), {{QStringLiteral("answer"), false}});
  ch->AgentLogin(0);
  ASSERT_TRUE(SignedIn());
  ASSERT_TRUE(WaitFor([&] { return listener.Count(QStringLiteral("AgentReconnecting")) == 1; }, 5000));
  // The first tick still counts the login's answer; then ten missed ticks are borne. The server
  // reads the last keep-alive in its own turn of the event loop, possibly after the channel gave up.
  auto keepalives = [&] { return server->Control(QStringLiteral("state"), {}).value(QStringLiteral("keepalives")).toInt(); };
  // The result is not checked here; the exact count is asserted below after a further pause.
  WaitFor([&] { return keepalives() >= 11; }, 2000);
  // Lets the server read a keep-alive still in flight, so a twelfth one would be seen.
  QTest::qWait(100);
  EXPECT_EQ(keepalives(), 11);
}

TEST_F(Live, PushedCommandsArriveAndLogoutIsAcknowledged) {
  auto server = StartServer();
  auto ch = MakeChannel(One(server->Port()));
  ch->AgentLogin(0);
  ASSERT_TRUE(SignedIn());
  QList<int> frames;
  // Records each command word the server receives, to see the logout acknowledgement arrive.
  QObject::connect(server.get(), &SimSessionServer::frameReceived, server.get(), [&](int c) { frames.append(c); });
  // A customer push whose second field has 600 characters, followed by the 30300/303 logout push.
  server->Control(QStringLiteral("push"),
                  {{QStringLiteral("command"), 30403},
                   {QStringLiteral("sub"), 301},
                   {QStringLiteral("fields"), QJsonArray{S("c1"), QString(600, QLatin1Char('n')), S("r1"), S(""), S("a"),
                                                         S("b"), S("c"), S("d"), S("e"), S("f")}}});
  server->Control(QStringLiteral("push"), {{QStringLiteral("command"), 30300}, {QStringLiteral("sub"), 303}});
  ASSERT_TRUE(WaitFor([&] { return listener.Count(QStringLiteral("AgentKilled")) == 1; }, 3000));
  ASSERT_EQ(listener.customers.size(), 1u);
  // The 600-character name is kept at 255 characters, and 30403/301 yields flags 4, as in the
  // receive tests.
  EXPECT_EQ(listener.customers[0].s[1].size(), 255);
  EXPECT_EQ(listener.customers[0].flags, 4);
  // 30301 is the acknowledgement the channel sends for the logout.
  EXPECT_TRUE(WaitFor([&] { return frames.contains(30301); }, 2000));
}

// An owner that closes the channel as soon as it hears of the kill: the acknowledgement has
// left the socket before that, so the SessionServer sees it ahead of the closed connection.
TEST_F(Live, LogoutAcknowledgementLeavesBeforeTheOwnerCloses) {
  auto server = StartServer();
  auto ch = MakeChannel(One(server->Port()));
  // Closing inside the listener's kill callback shows whether the acknowledgement was already
  // written when the owner was notified.
  listener.onKilled = [&] { ch->Close(); };
  ch->AgentLogin(0);
  ASSERT_TRUE(SignedIn());
  // Clears the simulator's recorded events, so only those following the logout push are counted.
  server->Control(QStringLiteral("reset"), {});
  server->Control(QStringLiteral("push"), {{QStringLiteral("command"), 30300}, {QStringLiteral("sub"), 303}});
  QJsonArray events;
  ASSERT_TRUE(WaitFor([&] {
    events = server->Control(QStringLiteral("state"), {}).value(QStringLiteral("events")).toArray();
    return !events.isEmpty() && events.last().toObject().value(QStringLiteral("event")).toString() == S("closed");
  }, 3000));
  // Exactly the acknowledgement and then the close; the event list is printed if anything else
  // shows up.
  ASSERT_EQ(events.size(), 2) << QJsonDocument(events).toJson().toStdString();
  EXPECT_EQ(events.at(0).toObject().value(QStringLiteral("command")).toInt(), 30301);
  // 100 is the result code the acknowledgement carries, matching kResultOk in the codec tests.
  EXPECT_EQ(events.at(0).toObject().value(QStringLiteral("result")).toInt(), 100);
}

TEST_F(Live, OversizedFrameDropsTheConnectionAndReconnects) {
  auto server = StartServer();
  auto ch = MakeChannel(One(server->Port()));
  // Short reconnect wait, so each dropped connection comes back quickly.
  ch->SetTimerPeriods(5000, 30);
  ch->AgentLogin(0);
  ASSERT_TRUE(SignedIn());
  // A negative length word and one of 64 MiB; both must make the channel drop the connection and
  // sign in again.
  for (int32_t word : {-8, 64 * 1024 * 1024}) {
    const int before = listener.Count(QStringLiteral("AgentConnected"));
    QByteArray bytes(4, '\0');
    qToLittleEndian<int32_t>(word, bytes.data());
    // Only 256 KiB follow the length word. The channel has to refuse on the word alone, without
    // waiting for the declared payload.
    bytes.append(QByteArray(256 * 1024, 'x'));  // megabytes would follow; none is held
    // The raw control takes the bytes as base64 text inside its JSON arguments.
    server->Control(QStringLiteral("raw"), {{QStringLiteral("bytes"), QString::fromLatin1(bytes.toBase64())}});
    // Each hostile frame must be followed by one more sign-in than before it.
    ASSERT_TRUE(SignedIn(before + 1)) << word;
  }
  EXPECT_EQ(listener.Count(QStringLiteral("LogOut")), 0);
}

TEST_F(Live, RelaysThroughAnHttpProxyWithBasicAuthentication) {
  auto server = StartServer();
  TestProxy proxy;
  ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
  ServerRecord rec;
  rec.SetHost(QStringLiteral("127.0.0.1"));
  rec.port = proxy.serverPort();
  rec.SetUser(QStringLiteral("puser"));
  rec.SetPassword(QStringLiteral("ppass"));
  auto ch = MakeChannel(One(server->Port()), &rec);
  ch->AgentLogin(0);
  ASSERT_TRUE(SignedIn());
  // A single sign-in through the proxy opens exactly one tunnel.
  EXPECT_EQ(proxy.tunnels, 1);
  // The CONNECT line names the simulator's address and port, not the proxy's.
  EXPECT_TRUE(proxy.requests.value(0).startsWith("CONNECT 127.0.0.1:" + QByteArray::number(server->Port())));

  // A wrong password: the relay status is the attempt's failure code.
  listener.reconnect = 0;
  rec.SetPassword(QStringLiteral("wrong"));
  // A second channel with no identity set; it only has to reach the proxy to get its refusal.
  auto bad = std::make_unique<CHVAgentSServer>(&listener);
  bad->SetServerSet(One(server->Port()));
  bad->Create(QString(), 0, &rec, 2);
  // Cleared so the first result recorded belongs to this channel's attempt.
  listener.connectResults.clear();
  bad->AgentLogin(0);
  ASSERT_TRUE(WaitFor([&] { return !listener.connectResults.empty(); }, 5000));
  // The 407 the proxy returned is passed on as the failure code.
  EXPECT_EQ(listener.connectResults.at(0), 407);
}

TEST_F(Live, RelaysThroughTinyproxy) {
  // Looks in /usr/sbin first, then searches PATH. The test is skipped when neither finds the
  // program.
  const QString exe = QFile::exists(QStringLiteral("/usr/sbin/tinyproxy")) ? QStringLiteral("/usr/sbin/tinyproxy")
                                                                          : QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
  if (exe.isEmpty()) GTEST_SKIP() << "tinyproxy is not installed";
  auto server = StartServer();
  QTemporaryDir dir;
  // A port free a moment ago, given to the proxy to listen on.
  const quint16 port = DeadPort();
  QFile conf(dir.filePath(QStringLiteral("tinyproxy.conf")));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 5\nAllow 127.0.0.1\n"
                            "BasicAuth puser ppass\nConnectPort %2\nLogLevel Error\nPidFile \"%3\"\n")
                 .arg(port)
                 .arg(server->Port())
                 .arg(dir.filePath(QStringLiteral("tp.pid")))
                 .toUtf8());
  conf.close();
  QProcess tp;
  tp.start(exe, {QStringLiteral("-d"), QStringLiteral("-c"), conf.fileName()});
  ASSERT_TRUE(tp.waitForStarted(3000));
  // Start-up is done only when the proxy accepts a TCP connection; each probe waits up to 100 ms.
  ASSERT_TRUE(WaitFor([&] {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(100);
  }, 5000));
  ServerRecord rec;
  rec.SetHost(QStringLiteral("127.0.0.1"));
  rec.port = port;
  rec.SetUser(QStringLiteral("puser"));
  rec.SetPassword(QStringLiteral("ppass"));
  auto ch = MakeChannel(One(server->Port()), &rec);
  ch->AgentLogin(0);
  EXPECT_TRUE(SignedIn());
  // The channel is destroyed before the proxy stops, so its connection does not see the proxy
  // vanish mid-test.
  ch.reset();
  tp.terminate();
  // Killed if it has not exited 3 s after terminate.
  if (!tp.waitForFinished(3000)) tp.kill();
}

TEST_F(Live, ClosingDuringAHangingAttemptReturnsWithinTheBound) {
  TestProxy proxy;
  // The proxy accepts and never replies, so the attempt stays in its connect step.
  proxy.silent = true;
  ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
  ServerRecord rec;
  rec.SetHost(QStringLiteral("127.0.0.1"));
  rec.port = proxy.serverPort();
  // The target port is refused, but the silent proxy keeps the attempt from ever reaching it.
  auto ch = MakeChannel(One(DeadPort()), &rec);
  ch->AgentLogin(0);
  QTest::qWait(300);
  // After 300 ms the attempt is still running on the channel's connect thread.
  ASSERT_TRUE(ch->ConnectThreadRunning());
  QElapsedTimer t;
  t.start();
  ch->Close();
  ch.reset();
  // Close and destruction together must return within 2 s although the attempt is still hanging.
  EXPECT_LT(t.elapsed(), 2000);
  QTest::qWait(200);
  // No result from the abandoned attempt reaches the listener after the channel is gone.
  EXPECT_TRUE(listener.connectResults.empty());
}

class LiveTls : public Live {
 protected:
  void SetUp() override {
    Live::SetUp();
    // GTEST_SKIP in SetUp skips the test body as well.
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) GTEST_SKIP() << "no openssl";
    ASSERT_TRUE(dir.isValid());
    // Runs openssl in the temporary directory. It is true only if the process finishes within 30 s
    // with exit code 0.
    auto run = [&](const QStringList& args) {
      QProcess p;
      p.setWorkingDirectory(dir.path());
      p.start(QStringLiteral("openssl"), args);
      return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    QFile ext(dir.filePath(QStringLiteral("ext.cnf")));
    ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    ext.close();
    ASSERT_TRUE(run({S("req"), S("-x509"), S("-newkey"), S("rsa:2048"), S("-nodes"), S("-keyout"), S("ca.key"),
                     S("-out"), S("ca.pem"), S("-days"), S("2"), S("-subj"), S("/CN=Helvora Test CA")}));
    ASSERT_TRUE(run({S("req"), S("-newkey"), S("rsa:2048"), S("-nodes"), S("-keyout"), S("server.key"), S("-out"),
                     S("server.csr"), S("-subj"), S("/CN=127.0.0.1")}));
    // Signs the request with the CA. -CAcreateserial writes the serial file into the working
    // directory, and ext.cnf adds the alternative names and marks the certificate as not a CA.
    ASSERT_TRUE(run({S("x509"), S("-req"), S("-in"), S("server.csr"), S("-CA"), S("ca.pem"), S("-CAkey"), S("ca.key"),
                     S("-CAcreateserial"), S("-out"), S("server.pem"), S("-days"), S("2"), S("-extfile"), S("ext.cnf")}));
    // StartServer(true) hands these paths to the simulator.
    certPath = dir.filePath(QStringLiteral("server.pem"));
    keyPath = dir.filePath(QStringLiteral("server.key"));
  }
  // Removed with the fixture; it also holds ca.pem for the tests to trust.
  QTemporaryDir dir;
};

TEST_F(LiveTls, SignsInOverTlsWithTheCaFile) {
  auto server = StartServer(true);
  // Security 1 together with a TLS server; the CA file is set before AgentLogin starts the
  // attempt.
  auto ch = MakeChannel(One(server->Port()), nullptr, 1);
  ch->SetCaFile(dir.filePath(QStringLiteral("ca.pem")));
  ch->AgentLogin(0);
  // On failure the listener's recorded calls are printed.
  ASSERT_TRUE(SignedIn()) << listener.calls.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(listener.connectResults.at(0), 0);
}

TEST_F(LiveTls, RefusesACertificateItCannotVerify) {
  listener.reconnect = 0;
  auto server = StartServer(true);
  auto ch = MakeChannel(One(server->Port()), nullptr, 1);  // no CA file: not trusted
  ch->AgentLogin(0);
  ASSERT_TRUE(WaitFor([&] { return !listener.connectResults.empty(); }, 10000));
  // Without the CA file, the server's certificate is refused with kTlsCertificateRefused.
  EXPECT_EQ(listener.connectResults.at(0), hv::net::kTlsCertificateRefused);
  EXPECT_EQ(listener.Count(QStringLiteral("AgentConnected")), 0);
  // The refusal happens before any login reaches the server.
  EXPECT_EQ(server->Control(QStringLiteral("state"), {}).value(QStringLiteral("logins")).toArray().size(), 0);
}
