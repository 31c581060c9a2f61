// The session request: its body field by field, the reading of its answer, and the request
// against the simulator with every answer the service can give.
#include "agent/web/AgentWeb.h"
#include "common/FormBody.h"
#include "agent/web/SessionRequest.h"

#include "platform/Paths.h"
#include "tests/tools/simulator/HvsimProcess.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// Checks the session request on three levels: the form body built from a SessionRequest and fixed
// system facts, the parse of an answer text into a SessionAnswer, and whole requests through
// AgentWeb against a simulator process. The body tests fix field order and encoding, and the parse
// table covers good, partial and broken answers. The live fixture signs in as the demo agent in
// SetUp, then reads back the requests the simulator logged, filtered to the session page, to
// compare what was posted with what came back. Simulator behaviour is changed through its config,
// which is cleared between cases.
QString S(const char* s) { return QString::fromUtf8(s); }

// Fixed address, MAC, OS and PC name let the expected bodies be written out in full; the one
// address fills both localaddr and vieweraddr.
const SystemFacts kFacts{S("192.168.0.7"), S("00-1A-2B-3C-4D-5E"), S("Debian GNU/Linux 12 (bookworm)"), S("desk 7")};

// The body has 18 fields in a fixed order. A space becomes +, while +, & and = are escaped in
// lower-case hex (%2b, %26, %3d); braces, dashes, slashes and parentheses pass unchanged. The
// mobile key goes out without its dashes and reconnect is sent as 1.
TEST(SessionRequestBody, EighteenFieldsInOrder) {
  SessionRequest r;
  r.viewerGuid = S("{0A1B2C3D-0000-4000-8000-00AABBCCDDEE}");
  r.roomId = S("R 42");
  r.mobileKey = S("010-1234-5678");
  r.reservationId = S("RES=7");
  r.supportRequestId = S("SR+9");
  r.remoteUsbGuid = S("usb&1");
  r.reconnect = true;
  const QString expected = S(
      "encurid=ENC1%2b2&guid={0A1B2C3D-0000-4000-8000-00AABBCCDDEE}&room_id=R+42&mobile_no=01012345678"
      "&localaddr=192.168.0.7&vieweraddr=192.168.0.7&viewermac=00-1A-2B-3C-4D-5E"
      "&vieweros=Debian+GNU/Linux+12+(bookworm)&viewerpcname=desk+7&comm_reconnect=1&supportmode=0"
      "&remoteusbguid=usb%261&reservationId=RES%3d7&supportRequestId=SR%2b9&supportDataSubdomain="
      "&supportDataAdminEmail=&supportDataApiToken=&supportDataTicketId=");
  EXPECT_EQ(hv::SessionRequestBody(r, S("ENC1+2"), kFacts), expected);
  // The caller's mobile key keeps its dashes (the viewer gets it as typed).
  EXPECT_EQ(r.mobileKey, S("010-1234-5678"));
}

// With newRoom set, room_id is sent empty even though roomId holds a room, and the CRM data fills
// the last four fields in the order subdomain, email, token, ticket, which is not the order of the
// braced initialiser.
TEST(SessionRequestBody, NewRoomSendsNoRoomAndCrmDataIsSent) {
  SessionRequest r;
  r.viewerGuid = S("{G}");
  r.newRoom = true;
  r.roomId = S("OLDROOM");  // held from an earlier session: must not be sent
  r.crm = CrmSupportData{S("admin@desk.test"), S("acme"), S("tok=en"), S("T-1")};
  const QString expected = S(
      "encurid=E&guid={G}&room_id=&mobile_no=&localaddr=192.168.0.7&vieweraddr=192.168.0.7"
      "&viewermac=00-1A-2B-3C-4D-5E&vieweros=Debian+GNU/Linux+12+(bookworm)&viewerpcname=desk+7"
      "&comm_reconnect=0&supportmode=0&remoteusbguid=&reservationId=&supportRequestId="
      "&supportDataSubdomain=acme&supportDataAdminEmail=admin@desk.test&supportDataApiToken=tok%3den"
      "&supportDataTicketId=T-1");
  EXPECT_EQ(hv::SessionRequestBody(r, S("E"), kFacts), expected);
  // The force-close body puts room_id first, then encurid and guid, and always ends with
  // caller=viewer.
  EXPECT_EQ(hv::ViewerForceCloseBody(S("R 1"), S("E+"), S("{G}")), S("room_id=R+1&encurid=E%2b&guid={G}&caller=viewer"));
}

// Each row gives the answer, whether a new room was asked for, and the expected ok flag, return
// code, room and file size. JOINED is passed as the room being joined, so a join answer keeps it
// whatever ROOM_ID says. Only code 100 is accepted, and a new room also needs ROOM_ID; a negative
// or non-numeric file size becomes 0 rather than refusing the answer. A refused answer keeps the
// code it read and always carries an error.
TEST(SessionAnswerParse, EveryKindOfAnswer) {
  struct Case {
    const char* answer;
    bool newRoom;
    bool ok;
    int retCode;
    const char* room;
    int sendFileSize;
  };
  const Case cases[] = {
      {"<RETCODE>100</RETCODE><ROOM_ID>R9</ROOM_ID><CONN_NO>123456</CONN_NO><ROOM_PASSWORD>pw</ROOM_PASSWORD>"
       "<SENDFILESIZE>2048</SENDFILESIZE>", true, true, 100, "R9", 2048},
      {"<RETCODE>100</RETCODE><ROOM_ID>R9</ROOM_ID>", false, true, 100, "JOINED", 0},  // joining keeps its room
      {"<RETCODE>100</RETCODE><CONN_NO>1</CONN_NO>", true, false, 100, "", 0},        // a new room without ROOM_ID
      {"<RETCODE>100</RETCODE><CONN_NO>1</CONN_NO>", false, true, 100, "JOINED", 0},
      {"<RETCODE>100</RETCODE><ROOM_ID>R</ROOM_ID><SENDFILESIZE>-5</SENDFILESIZE>", true, true, 100, "R", 0},
      {"<RETCODE>100</RETCODE><ROOM_ID>R</ROOM_ID><SENDFILESIZE>x</SENDFILESIZE>", true, true, 100, "R", 0},
      {"", true, false, 0, "", 0},
      {"\xef\xbf\xbd<RET<<>>garbage</RETCODE>", true, false, 0, "", 0},
      {"<RETCODE>113</RETCODE><ROOM_ID>R</ROOM_ID>", true, false, 113, "", 0},
      {"<RETCODE>9999</RETCODE>", true, false, 9999, "", 0},
  };
  for (const Case& c : cases) {
    SessionAnswer a;
    hv::ParseSessionAnswer(S(c.answer), c.newRoom, S("JOINED"), a);
    EXPECT_EQ(a.ok, c.ok) << c.answer;
    EXPECT_EQ(a.retCode, c.retCode) << c.answer;
    // raw is filled exactly when the answer is accepted.
    EXPECT_EQ(a.raw.isEmpty(), !c.ok) << c.answer;
    if (c.ok) {
      EXPECT_EQ(a.roomId, S(c.room)) << c.answer;
      EXPECT_EQ(a.sendFileSize, c.sendFileSize) << c.answer;
    } else {
      EXPECT_FALSE(a.error.isEmpty()) << c.answer;
    }
  }
}

// Against the simulator, signed in as the demo agent.
class SessionLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The program folder points at a temporary folder and settings go to an in-memory map, so the
    // test writes nothing outside them.
    hv::paths::SetProgramDirForTesting(m_dir.path());
    m_web.SetSettingHooks([this](const QString& n) { return m_store.value(n); },
                          [this](const QString& n, const QVariant& v) { m_store.insert(n, v); });
    m_web.Settings().proxyType = 0;
    // Counts calls of the rejected handler; among the refusal cases, only code 9999 is expected to
    // call it.
    m_web.SetSessionRejectedHandler([this] { ++m_rejected; });
    ASSERT_TRUE(m_sim.Ok());
    m_web.AuthServer().SetHost(S("127.0.0.1"));
    m_web.AuthServer().port = m_sim.Port();
    m_web.SetSecure(false);
    m_web.AuthServer().SetUser(S("demo"));
    m_web.AuthServer().SetPassword(S("demo1234"));
    int status = 0;
    // The sign-in must return 2 and must leave the URL_ZVIEWER_WAIT address set before any session
    // request is made.
    ASSERT_EQ(m_web.CallAuthPage(0, status, S("en")), 2);
    ASSERT_FALSE(m_web.Url(S("URL_ZVIEWER_WAIT")).isEmpty());
  }
  // The simulator logs every request; only posts to ZViewerWait.aspx are session requests.
  QJsonArray SessionPosts() const {
    QJsonArray out;
    for (const auto& r : m_sim.Requests())
      if (r.toObject().value(S("path")).toString().endsWith(S("/ZViewerWait.aspx"))) out.append(r);
    return out;
  }
  // A new-room request whose dashed mobile key is expected on the wire as 01012345678.
  static SessionRequest NewRoom(const char* guid) {
    SessionRequest r;
    r.viewerGuid = S(guid);
    r.newRoom = true;
    r.mobileKey = S("010-1234-5678");
    return r;
  }

  QTemporaryDir m_dir;
  QMap<QString, QVariant> m_store;
  AgentWeb m_web;
  HvsimProcess m_sim;
  int m_rejected = 0;
};

TEST_F(SessionLive, NewRoomAndJoin) {
  const SessionAnswer a = m_web.RequestNewSession(NewRoom("{A B}"));
  ASSERT_TRUE(a.ok) << a.error.toStdString();
  EXPECT_EQ(a.retCode, 100);
  EXPECT_EQ(a.httpStatus, 200);
  EXPECT_EQ(a.roomId, S("RM000001"));
  EXPECT_EQ(a.viewerGuid, S("{A B}"));
  EXPECT_FALSE(a.connNo.isEmpty());
  EXPECT_FALSE(a.roomPassword.isEmpty());
  // The simulator's file size limit is 104857600 bytes, that is 100 × 1024 × 1024.
  EXPECT_EQ(a.sendFileSize, 104857600);
  EXPECT_TRUE(a.raw.contains(S("<ROOM_ID>RM000001</ROOM_ID>")));
  EXPECT_EQ(m_web.LastReturnCode(), 100);

  SessionRequest join;
  join.viewerGuid = S("{J}");
  join.roomId = a.roomId;
  // Joining with the room id from the first answer gets that same room back.
  const SessionAnswer b = m_web.RequestNewSession(join);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.roomId, a.roomId);

  const QJsonArray posts = SessionPosts();
  ASSERT_EQ(posts.size(), 2);
  const QJsonArray form = posts[0].toObject().value(S("form")).toArray();
  QStringList names;
  for (const auto& f : form) names << f.toArray()[0].toString();
  // The simulator's form log keeps field order, so the 18 names are compared as a sequence.
  EXPECT_EQ(names, (QStringList{S("encurid"), S("guid"), S("room_id"), S("mobile_no"), S("localaddr"), S("vieweraddr"),
                                S("viewermac"), S("vieweros"), S("viewerpcname"), S("comm_reconnect"), S("supportmode"),
                                S("remoteusbguid"), S("reservationId"), S("supportRequestId"), S("supportDataSubdomain"),
                                S("supportDataAdminEmail"), S("supportDataApiToken"), S("supportDataTicketId")}));
  EXPECT_EQ(form[0].toArray()[1].toString(), m_web.Encurid());
  EXPECT_EQ(form[1].toArray()[1].toString(), S("{A B}"));  // "+" on the wire, a space again once decoded
  EXPECT_EQ(form[3].toArray()[1].toString(), S("01012345678"));
  // The join post's third field, room_id, carries the room from the first answer.
  EXPECT_EQ(posts[1].toObject().value(S("form")).toArray()[2].toArray()[1].toString(), a.roomId);
  EXPECT_EQ(m_rejected, 0);
}

// A 407 is retried once and only once, giving two posts whether or not the proxy gives way. Empty,
// dropped, hung, broken, missing-ROOM_ID and raw_answer_repeat answers fail after one post. Only
// 9999 calls the rejected handler.
TEST_F(SessionLive, RefusalsRepeatsAndBrokenAnswers) {
  // A 2 s timeout keeps the hang case short.
  m_web.SetTimeoutMs(2000);
  struct Case {
    const char* config;
    bool ok;
    int retCode;
    int posts;
    int rejected;
  };
  const Case cases[] = {
      {R"({"session_retcode":113})", false, 113, 1, 0},
      {R"({"session_retcode":9999})", false, 9999, 1, 1},
      {R"({"session_http_407":1})", true, 100, 2, 0},   // the proxy asks once: one repeat
      {R"({"session_http_407":5})", false, 0, 2, 0},    // it keeps asking: no third post
      {R"({"session_answer":"empty"})", false, 0, 1, 0},
      {R"({"session_answer":"drop"})", false, 0, 1, 0},
      {R"({"session_answer":"hang"})", false, 0, 1, 0},
      {R"({"session_omit":["ROOM_ID"]})", false, 0, 1, 0},
      {R"({"session_omit":["CONN_NO","ROOM_PASSWORD","SENDFILESIZE"]})", true, 100, 1, 0},
      {R"({"raw_answer":"garbage <RETCODE> \u0001"})", false, 0, 1, 0},
      {R"({"raw_answer":"<RETCODE>100</RETCODE><ROOM_ID>R</ROOM_ID><PAD>xxxxxxxxxxxxxxxxxxxxxxxx</PAD>","raw_answer_repeat":5000})",
       false, 0, 1, 0},
  };
  for (const Case& c : cases) {
    // Setting each key to null first means no case's setting carries into the next.
    m_sim.Config(R"({"session_retcode":null,"session_http_407":null,"session_answer":null,"session_omit":null,"raw_answer":null,"raw_answer_repeat":null})");
    m_sim.Config(c.config);
    // Posts are counted from here, so only this case's session posts are compared.
    const int before = int(SessionPosts().size());
    m_rejected = 0;
    const SessionAnswer a = m_web.RequestNewSession(NewRoom("{G}"));
    EXPECT_EQ(a.ok, c.ok) << c.config;
    EXPECT_EQ(a.retCode, c.retCode) << c.config;
    // LastReturnCode follows every outcome and is 0 whenever no code was read.
    EXPECT_EQ(m_web.LastReturnCode(), c.retCode) << c.config;
    EXPECT_EQ(a.raw.isEmpty(), !c.ok) << c.config;
    EXPECT_EQ(int(SessionPosts().size()) - before, c.posts) << c.config;
    EXPECT_EQ(m_rejected, c.rejected) << c.config;
  }
}

TEST_F(SessionLive, ConcurrentLaunchesKeepTheirOwnRooms) {
  // Two launches at once, one joining room A and one joining room B, several times over: each
  // gets back the room it asked for, and each post carries its own room and mobile number.
  constexpr int kRounds = 8;
  QStringList wrong;
  std::mutex lock;
  const auto launch = [&](const QString& room, const QString& mobile) {
    for (int i = 0; i < kRounds; ++i) {
      SessionRequest r;
      r.viewerGuid = S("{") + room + S("}");
      r.roomId = room;
      r.mobileKey = mobile;
      const SessionAnswer a = m_web.RequestNewSession(r);
      // The service names the room it let the viewer into: it must be the one this launch asked for.
      if (!a.ok || a.roomId != room || !a.raw.contains(S("<ROOM_ID>") + room + S("</ROOM_ID>"))) {
        std::lock_guard<std::mutex> g(lock);
        wrong << room + S(" got ") + a.roomId;
      }
    }
  };
  // Both threads share m_web, so this checks that one launch's room and mobile key never end up in
  // the other's post or answer.
  std::thread t1(launch, S("ROOMA"), S("010-1111"));
  std::thread t2(launch, S("ROOMB"), S("010-2222"));
  t1.join();
  t2.join();
  EXPECT_TRUE(wrong.isEmpty()) << wrong.join(S(", ")).toStdString();
  const QJsonArray posts = SessionPosts();
  // Each of the 16 launches posts exactly once.
  ASSERT_EQ(posts.size(), 2 * kRounds);
  for (const auto& p : posts) {
    const QJsonArray form = p.toObject().value(S("form")).toArray();
    const QString room = form[2].toArray()[1].toString();
    const QString mobile = form[3].toArray()[1].toString();
    // Mobile keys lose their dashes on the wire, so 010-1111 is sent as 0101111.
    EXPECT_EQ(mobile, room == S("ROOMA") ? S("0101111") : S("0102222"));
    EXPECT_EQ(form[1].toArray()[1].toString(), S("{") + room + S("}"));
  }
}

TEST_F(SessionLive, ViewerForceClosePostsToTheClosePage) {
  EXPECT_FALSE(m_web.ViewerForceClose(S("RM1"), S("{V}")).isEmpty());
  QJsonObject close;
  for (const auto& r : m_sim.Requests())
    if (r.toObject().value(S("path")).toString().endsWith(S("/MobileViewerClose.aspx"))) close = r.toObject();
  // The close post must match the force-close body format, using the encurid obtained at sign-in.
  EXPECT_EQ(close.value(S("body")).toString(), S("room_id=RM1&encurid=") + m_web.Encurid() + S("&guid={V}&caller=viewer"));
}

}  // namespace
