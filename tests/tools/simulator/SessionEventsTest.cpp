// hvsim's named SessionServer events, the flood and the demo stream, seen from a bare agent
// connection: each pushed event must arrive as exactly the frame the console decodes.
#include "tests/tools/simulator/AgentClient.h"
#include "tests/tools/simulator/HvsimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace hv::sserver;

QString S(const char* s) { return QString::fromUtf8(s); }
// The identity the fixture's agent logs in with; Routed writes it as the target of every expected
// routed frame.
const char kIdentity[] = "Sdemo";
// The GUID that expected transfer, share, viewer and request frames carry when the event JSON
// gives no `guid`, as the sub 319 case shows by overriding it.
const char kGuid[] = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

// The expected payload, written field by field in the order the console reads them.
struct P {
  // The payload built up so far; each writer appends one field and returns the object for
  // chaining.
  PacketBuffer b;
  P& I(int v) {
    b.WriteInt(v);
    return *this;
  }
  P& U(const QString& s) {
    b.WriteUtf16(s);
    return *this;
  }
  P& U(const char* s) { return U(S(s)); }
  P& A(const QString& s) {
    b.WriteAnsi(s);
    return *this;
  }
  // Customer ID, name and room as the events default them, except the room.
  P& Cust(const char* room = "RM-DEMO-1") { return U("CU-20417").U("Kim Minji").U(room); }
  // The requesting agent's ID, name and room as transfer and share events default them; only the
  // room can be replaced.
  P& Req(const char* room = "RM-DEMO-1") { return U("agent-park").U("Park Jisoo").U(room); }
  QByteArray Bytes() const { return b.Bytes(); }
};
// Expected header of a frame addressed to one agent: command, the banner as ANSI, a zero int, the
// target identity, three empty ANSI fields, then the sub-command. Callers append the body fields
// after it.
P Routed(int command, int sub, const char* identity = kIdentity) {
  P p;
  p.I(command).A(S(kComBanner)).I(0).A(S(identity)).A({}).A({}).A({}).I(sub);
  return p;
}
// Same header as Routed but with the identity field left empty, as frames for every agent carry
// it.
P Broadcast(int command, int sub) {
  P p;
  p.I(command).A(S(kComBanner)).I(0).A({}).A({}).A({}).A({}).I(sub);
  return p;
}

// Each test gets its own hvsim process and one agent logged in on the first SessionServer port. A
// failed ASSERT in SetUp stops the test before its body runs.
class SessionEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sim.Ok());
    // Ports() lists the SessionServer ports under `sserver`; the agent uses the first one.
    ASSERT_TRUE(m_agent.Login(m_sim.Ports().value(S("sserver")).toArray().at(0).toInt(), S(kIdentity)));
  }
  // Pushes one named event through hvsim's control page; the answer reports how many frames were
  // sent and when.
  HvsimProcess::Reply Event(const QByteArray& json) const { return m_sim.Call("POST", S("/_sim/event"), json); }

  HvsimProcess m_sim;
  AgentClient m_agent;
};

// Reads steady_clock, so the bracket check below holds only because hvsim stamps `sentNs` on the
// same monotonic clock of the same machine.
qint64 MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The cases show how `via`, `sub`, `identity` and the other fields change a frame. With no `via`,
// a customer request is routed as 30403; `all`, `other` and `broadcast` give the broadcast
// commands 30405, 30406 and 30401. With `broadcast`, a given identity is dropped. The check relies
// on each event producing exactly one frame, read in order.
TEST_F(SessionEvents, EveryEventArrivesAsTheFrameTheConsoleReads) {
  const QString base = m_sim.Base() + S("/AuthWeb/");
  const struct {
    const char* json;
    QByteArray payload;
  } cases[] = {
      {R"({"event":"customer-request","id":"C1","name":"Lee Jun","room":"R1","s4":"x4","s9":"x9"})",
       Routed(30403, 301).U("C1").U("Lee Jun").U("R1").U("").U("x4").U("").U("").U("").U("").U("x9").Bytes()},
      {R"({"event":"customer-request","via":"all","redistributed":true,"room":"R2"})",
       Broadcast(30405, 307).Cust("R2").U("").U("").U("").U("").U("").U("").U("").Bytes()},
      {R"({"event":"customer-request","via":"other"})",
       Broadcast(30406, 301).Cust().U("").U("").U("").U("").U("").U("").U("").Bytes()},
      {R"({"event":"customer-request","via":"broadcast","identity":"x"})",
       Broadcast(30401, 301).Cust().U("").U("").U("").U("").U("").U("").U("").Bytes()},
      {R"({"event":"customer-request","identity":"Sother"})",
       Routed(30403, 301, "Sother").Cust().U("").U("").U("").U("").U("").U("").U("").Bytes()},
      {R"({"event":"customer-reserve"})", Routed(30300, 306).Cust().Bytes()},
      {R"({"event":"customer-withdrawn","room":"R1"})", Routed(30403, 323).Cust("R1").U("").Bytes()},
      {R"({"event":"customer-withdrawn","via":"all","room":"R1"})", Broadcast(30405, 323).Cust("R1").U("").Bytes()},
      {R"({"event":"support-started","via":"com"})", Routed(30300, 305).Cust().Bytes()},
      {R"({"event":"support-started"})", Routed(30403, 305).Cust().Bytes()},
      {R"({"event":"agent-state","status":2})", Routed(30300, 304).I(2).Bytes()},
      {R"({"event":"agent-state","via":"agent","status":-1})", Routed(30403, 304).I(-1).Bytes()},
      {R"({"event":"agent-kill"})", Routed(30300, 303).Bytes()},
      {R"({"event":"agent-kill","via":"agent"})", Routed(30403, 303).Bytes()},
      {R"({"event":"transfer","st_type":3,"extra":"e"})", Routed(30403, 365).Req().U(kGuid).I(3).U("e").Bytes()},
      {R"({"event":"transfer","sub":366,"room":"R3"})", Routed(30403, 366).Req("R3").Bytes()},
      {R"({"event":"transfer","sub":368,"urid":"U9","st_type":1})", Routed(30403, 368).Req().U("U9").U(kGuid).I(1).Bytes()},
      {R"({"event":"share"})", Routed(30403, 316).Req().U(kGuid).I(2).Bytes()},
      {R"({"event":"share","sub":317})", Routed(30403, 317).Req().Bytes()},
      {R"({"event":"share","sub":318,"st_type":1})", Routed(30403, 318).Req().U(kGuid).I(1).Bytes()},
      {R"({"event":"share","sub":"319","guid":"{G}"})", Routed(30403, 319).Req().U("UR-3001").U("{G}").I(2).Bytes()},
      {R"({"event":"reconnect","kill_room":"K1","st_type":7})",
       Routed(30403, 371).U("K1").U(kGuid).I(7).U("05").U("02").U("10").U("15").U("01012345678").Bytes()},
      {R"({"event":"viewer-state","sub":351,"room":"R4"})", Routed(30403, 351).Cust("R4").U(kGuid).Bytes()},
      {R"({"event":"viewer-state"})", Routed(30403, 314).Cust().U(kGuid).Bytes()},
      {R"({"event":"chat-state"})", Routed(30403, 312).Cust().U(kGuid).Bytes()},
      {R"({"event":"chat-state","sub":320,"guid":"ignored"})", Routed(30403, 320).Cust().Bytes()},
      {R"({"event":"customer-connect"})", Routed(30403, 322).Cust().U("Firefox 126").U("").U("Windows 11").Bytes()},
      {R"({"event":"viewer-download","file":"a b.txt"})", Routed(30403, 325).U("RM-DEMO-1").U("a b.txt").Bytes()},
      {R"({"event":"customer-progress","status":1004,"key":"VK"})",
       P().I(30304).A({}).I(0).A(S(kIdentity)).A(S("VK")).A({}).A({}).I(1004).I(1200).I(50000).Bytes()},
      {R"({"event":"request-reject","type":3})", Routed(30403, 404).U("Kim Minji").U(kGuid).U("3").Bytes()},
      {R"({"event":"request-cancel","room":"R5"})", Broadcast(30405, 401).U("Kim Minji").U(kGuid).U("R5").Bytes()},
      {R"({"event":"service-url"})", Broadcast(30409, 620).U(base + S("ServiceUrl.aspx/{agentId}")).Bytes()},
      {R"({"event":"notice-page","url":"/n?a=1&amp;language={language}"})",
       Broadcast(30409, 621).U("/n?a=1&amp;language={language}").Bytes()},
      {R"({"event":"notice-page"})",
       Broadcast(30409, 621).U("/AuthWeb/AgentNotice.aspx?agentNoticeId=1&amp;language={language}").Bytes()},
      {R"({"event":"network-login"})", P().I(40201).I(30000).Bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The two clock reads bracket the HTTP call, so the server's send stamp must fall between
    // them.
    const qint64 before = MonotonicNs();
    const auto r = Event(c.json);
    const qint64 after = MonotonicNs();
    EXPECT_EQ(r.status, 200) << r.body.constData();
    const QJsonObject answer = QJsonDocument::fromJson(r.body).object();
    // With a single agent connected, every event must be sent exactly once.
    EXPECT_EQ(answer.value(S("sent")).toInt(), 1);
    // The moment of the send, on the clock a benchmark reads.
    const qint64 sentNs = answer.value(S("sentNs")).toInteger();
    EXPECT_TRUE(sentNs >= before && sentNs <= after) << before << " " << sentNs << " " << after;
    // Comparing hex strings makes a mismatch print readable bytes instead of raw binary.
    EXPECT_EQ(m_agent.Next(5000).toHex().toStdString(), c.payload.toHex().toStdString());
  }
  // The server's logout closes the connection.
  EXPECT_EQ(Event(R"({"event":"server-logout"})").status, 200);
  // Closed peeks a byte: `recv` returning 0 means the server shut the socket rather than sending
  // more.
  EXPECT_TRUE(m_agent.Closed(5000));
}

// The shell client: field=value pairs become the event's named fields (digits with a leading zero
// stay text), and a refused event fails the command with hvsim's reason.
TEST_F(SessionEvents, ShellClientPushesNamedFields) {
  // The push script is looked up in the same directory as the hvsim binary.
  const QString script = QFileInfo(S(HVSIM_PATH)).dir().filePath(S("hvsim-push"));
  const auto run = [&](const QStringList& args) {
    QProcess p;
    // `-p` points the script at this test's hvsim HTTP port.
    p.start(script, QStringList{S("-p"), QString::number(m_sim.Port())} + args);
    p.waitForFinished(20000);
    // Stdout and stderr are joined, so the refusal text can be found whichever stream carries it.
    return std::make_pair(p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError());
  };
  // `redistributed=true` turns sub 301 into 307 while the frame stays routed. `007` arrives as the
  // text "007", and the quoted name survives as one argument.
  auto [code, out] = run({S("customer-request"), S("name=Lee \"Jun\""), S("room=007"), S("redistributed=true")});
  EXPECT_EQ(code, 0) << out.constData();
  EXPECT_EQ(m_agent.Next(5000).toHex(),
            Routed(30403, 307).U("CU-20417").U("Lee \"Jun\"").U("007").U("").U("").U("").U("").U("").U("").U("").Bytes().toHex());
  // Only the frame is checked for this run; its exit code is not.
  std::tie(code, out) = run({S("agent-state"), S("status=3")});
  EXPECT_EQ(m_agent.Next(5000).toHex(), Routed(30300, 304).I(3).Bytes().toHex());
  // The misspelled field name must make the script exit non-zero and pass on hvsim's reason.
  std::tie(code, out) = run({S("customer-request"), S("nmae=x")});
  EXPECT_NE(code, 0);
  EXPECT_TRUE(out.contains("unknown field")) << out.constData();
}

// Each bad request must get its expected status and a non-empty `error`. Wrong JSON, unknown
// names, wrong field types and an oversized body all give 400. The only 404 is a numeric `sserver`
// that names no server; a string `sserver` is a type error and gives 400.
TEST_F(SessionEvents, BadControlInputIsRefusedAndSendsNothing) {
  // A body of over 600000 bytes that is otherwise a valid event must still be refused.
  const QByteArray huge = R"({"event":"customer-request","name":")" + QByteArray(600000, 'x') + R"("})";
  const struct {
    const char* path;
    QByteArray body;
    long status;
  } cases[] = {
      {"/_sim/event", "not json", 400},
      {"/_sim/event", "[1]", 400},
      {"/_sim/event", "{}", 400},
      {"/_sim/event", R"({"event":"nope"})", 400},
      {"/_sim/event", R"({"event":"customer-request","nmae":"Kim"})", 400},
      {"/_sim/event", R"({"event":"agent-state","status":"2"})", 400},
      {"/_sim/event", R"({"event":"agent-state","status":1.5})", 400},
      {"/_sim/event", R"({"event":"customer-request","via":"moon"})", 400},
      {"/_sim/event", R"({"event":"transfer","sub":300})", 400},
      {"/_sim/event", R"({"event":"customer-request","redistributed":"yes"})", 400},
      {"/_sim/event", R"({"event":"customer-request","identity":5})", 400},
      {"/_sim/event", R"({"event":"customer-request","sserver":"x"})", 400},
      {"/_sim/event", R"({"event":"customer-request","sserver":3})", 404},
      {"/_sim/event", huge, 400},
      {"/_sim/flood", R"({"count":0})", 400},
      {"/_sim/flood", R"({"count":100000})", 400},
      {"/_sim/flood", R"({"count":"5"})", 400},
      {"/_sim/flood", R"({"count":2,"via":"moon"})", 400},
      {"/_sim/demo", R"({"period_ms":-1})", 400},
      {"/_sim/demo", R"({"enabled":1})", 400},
      {"/_sim/demo", R"({"bogus":1})", 400},
      {"/_sim/demo", "x", 400},
      {"/_sim/sserver/0/event", "{", 400},
      {"/_sim/sserver/0/frobnicate", "{}", 400},
  };
  for (const auto& c : cases) {
    // The trace keeps the first 80 bytes of the body, so the huge case does not flood the failure
    // output.
    SCOPED_TRACE(std::string(c.path) + " " + c.body.left(80).toStdString());
    const auto r = m_sim.Call("POST", S(c.path), c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(QJsonDocument::fromJson(r.body).object().value(S("error")).toString().isEmpty());
  }
  // Nothing of the refused requests reached the agent: the next frame is the next good event.
  ASSERT_EQ(m_sim.Call("POST", S("/_sim/sserver/0/event"), R"({"event":"agent-kill"})").status, 200);
  // This is the first frame the agent reads after all the refusals, so any frame a refused request
  // had sent would show up here instead.
  EXPECT_EQ(m_agent.Next(5000).toHex(), Routed(30300, 303).Bytes().toHex());
}

TEST_F(SessionEvents, FloodPushesHundredsOfDistinctRequestsAtOnce) {
  // The answer of one flood call must report all 300 frames as sent.
  const auto r = m_sim.Call("POST", S("/_sim/flood"), R"({"count":300})");
  ASSERT_EQ(r.status, 200) << r.body.constData();
  EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value(S("sent")).toInt(), 300);
  QSet<QString> rooms, names;
  for (int i = 0; i < 300; ++i) {
    // Fields are read in the order Routed and Broadcast write them: command, banner, word, four
    // ANSI fields, sub, then the UTF-16 ID, name and room. The numbers are length limits given to
    // each read.
    PacketBuffer b(m_agent.Next(5000));
    int32_t command = 0, sub = 0, word = 0;
    QString text, id, name, room;
    b.ReadInt(command);
    b.ReadAnsi(text, 256);
    b.ReadInt(word);
    for (int k = 0; k < 4; ++k) b.ReadAnsi(text, 512);
    b.ReadInt(sub);
    b.ReadUtf16(id, 512);
    b.ReadUtf16(name, 512);
    b.ReadUtf16(room, 512);
    // Failed is set once any read ran past the payload, which includes an empty payload from a
    // timeout.
    ASSERT_FALSE(b.Failed()) << "frame " << i;
    EXPECT_EQ(command, 30403);
    EXPECT_EQ(sub, 301);
    rooms.insert(room);
    names.insert(name);
  }
  // Every room must be distinct, numbered from FL000001 to FL000300. At least 20 distinct names
  // are required, so names may repeat across the 300.
  EXPECT_EQ(rooms.size(), 300);
  EXPECT_TRUE(rooms.contains(S("FL000001")) && rooms.contains(S("FL000300")));
  EXPECT_GE(names.size(), 20);
}

// Reads payloads until one is a customer command (sub-command `sub` of 30405), up to the time.
QString NextRoom(AgentClient& agent, int sub, int timeoutMs) {
  // Skips every payload that is not the wanted 30405 sub-command, such as other customer frames.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    // Passing only the time left keeps the whole loop within `timeoutMs`, however many frames it
    // skips.
    PacketBuffer b(agent.Next(int(timeoutMs - clock.elapsed())));
    int32_t command = 0, got = 0, word = 0;
    QString text, room;
    // An empty payload, from a timeout or a closed connection, makes the first read fail and ends
    // the search with an empty room.
    if (!b.ReadInt(command)) return QString();
    b.ReadAnsi(text, 256);
    b.ReadInt(word);
    for (int k = 0; k < 4; ++k) b.ReadAnsi(text, 512);
    b.ReadInt(got);
    b.ReadUtf16(text, 512);
    b.ReadUtf16(text, 512);
    b.ReadUtf16(room, 512);
    if (command == 30405 && got == sub) return room;
  }
  return QString();
}

TEST(DemoStream, SendsCustomersAfterSignInAndWithdrawsOnlyUntakenOnes) {
  HvsimProcess sim({S("--demo"), S("--demo-first-delay"), S("0.2"), S("--demo-period"), S("0.4"), S("--demo-withdraw"),
                    S("3")});
  ASSERT_TRUE(sim.Ok());
  // Nothing before an agent signs in.
  EXPECT_EQ(QJsonDocument::fromJson(sim.Get(S("/_sim/demo")).body).object().value(S("sent")).toInt(), 0);
  AgentClient agent;
  ASSERT_TRUE(agent.Login(sim.Ports().value(S("sserver")).toArray().at(0).toInt(), S(kIdentity)));
  // The first two customer requests must name different rooms.
  const QString first = NextRoom(agent, 301, 10000);
  const QString second = NextRoom(agent, 301, 10000);
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  EXPECT_NE(first, second);

  // The agent takes the first: the session-request page joins that room and the detail page
  // names the customer the stream announced.
  const QByteArray token =
      QRegularExpression(S("<ENCURID>(.*?)</ENCURID>"))
          .match(QString::fromUtf8(sim.Call("POST", S("/AuthWeb/agent/external_user_login"), "externalUserId=e").body))
          .captured(1)
          .toUtf8();
  // A non-empty `room_id` joins that room, so the answer must echo the first customer's room.
  const auto session = sim.Call("POST", S("/AuthWeb/ZViewerWait.aspx"), "encurid=" + token + "&room_id=" + first.toUtf8());
  EXPECT_TRUE(session.body.contains("<ROOM_ID>" + first.toUtf8() + "</ROOM_ID>"));
  // The session answer names that customer too (the viewer announces them by it).
  const auto firstDetail = sim.Call("POST", S("/AuthWeb/SupportRequestView.aspx"), "encurid=" + token + "&guid=" + first.toUtf8());
  const QString firstName = QRegularExpression(S("<clientName>(.*?)</clientName>")).match(QString::fromUtf8(firstDetail.body)).captured(1);
  ASSERT_FALSE(firstName.isEmpty()) << firstDetail.body.constData();
  EXPECT_TRUE(session.body.contains("<clientName>" + firstName.toUtf8() + "</clientName>")) << session.body.constData();
  // So does a new room asked for by a request accepted from the waiting list, which names the
  // request instead; an unknown request names nobody.
  const auto accepted = sim.Call("POST", S("/AuthWeb/ZViewerWait.aspx"), "encurid=" + token + "&room_id=&supportRequestId=" + first.toUtf8());
  EXPECT_TRUE(accepted.body.contains("<clientName>" + firstName.toUtf8() + "</clientName>")) << accepted.body.constData();
  // An unknown request id still opens a room but names no customer.
  const auto unknown = sim.Call("POST", S("/AuthWeb/ZViewerWait.aspx"), "encurid=" + token + "&room_id=&supportRequestId=nope");
  EXPECT_TRUE(unknown.body.contains("<ROOM_ID>")) << unknown.body.constData();
  EXPECT_FALSE(unknown.body.contains("<clientName>")) << unknown.body.constData();
  const auto detail = sim.Call("POST", S("/AuthWeb/SupportRequestView.aspx"), "encurid=" + token + "&guid=" + second.toUtf8());
  // Looking at the second customer's detail is what counts as taking it up, so it is kept out of
  // the withdrawals checked next.
  EXPECT_FALSE(detail.body.contains("<clientName>Kim Customer</clientName>")) << detail.body.constData();

  // Both were taken up (one asked for, one looked at); later, untaken ones are withdrawn.
  const QString withdrawn = NextRoom(agent, 323, 10000);
  ASSERT_FALSE(withdrawn.isEmpty());
  EXPECT_NE(withdrawn, first);
  EXPECT_NE(withdrawn, second);

  // The stream pauses when the agent goes.
  agent.Close();
  bool stopped = false;
  // Polls up to 100 times, 50 ms apart, for about five seconds in all. `toBool(true)` treats a
  // missing `running` as still running, so only an explicit false counts as stopped.
  for (int i = 0; i < 100 && !stopped; ++i) {
    stopped = !QJsonDocument::fromJson(sim.Get(S("/_sim/demo")).body).object().value(S("running")).toBool(true);
    if (!stopped) ::usleep(50000);
  }
  EXPECT_TRUE(stopped);
}

}  // namespace
