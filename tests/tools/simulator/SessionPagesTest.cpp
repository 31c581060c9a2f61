// hvsim's session-request, accept and request-detail pages, driven with plain HTTP.
#include "tests/tools/simulator/HvsimProcess.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// The lazy match finds the first occurrence of the tag, and without DotMatchesEverythingOption it
// only matches a value on one line.
QString Tag(const QByteArray& body, const char* tag) {
  const QRegularExpression re(S("<%1>(.*?)</%1>").arg(S(tag)));
  return re.match(QString::fromUtf8(body)).captured(1);
}

// Each test gets its own hvsim process and signs in once. The token is kept in `m_token` for every
// page call.
class SessionPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sim.Ok());
    // The external-user sign-in hands out a token without the cipher.
    const auto r = m_sim.Call("POST", S("/AuthWeb/agent/external_user_login"), "externalUserId=ext");
    m_token = Tag(r.body, "ENCURID").toUtf8();
    ASSERT_FALSE(m_token.isEmpty());
  }
  // Every page lives under `/AuthWeb/`, so only the page name is passed in.
  HvsimProcess::Reply Post(const char* page, const QByteArray& body) const {
    return m_sim.Call("POST", S("/AuthWeb/") + S(page), body);
  }
  // The most recent entry of hvsim's request log, which is the call made just before.
  QJsonObject LastRequest() const { return m_sim.Requests().last().toObject(); }

  HvsimProcess m_sim;
  QByteArray m_token;
};

TEST_F(SessionPages, SessionRequestOpensAndJoinsRoomsAndIsScriptable) {
  // An empty `room_id` opens a new room; the first one opened in this process is RM000001.
  auto r = Post("ZViewerWait.aspx", "encurid=" + m_token + "&guid={G}&room_id=&mobile_no=0101");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Tag(r.body, "RETCODE"), S("100"));
  EXPECT_EQ(Tag(r.body, "ROOM_ID"), S("RM000001"));
  EXPECT_FALSE(Tag(r.body, "CONN_NO").isEmpty());
  EXPECT_FALSE(Tag(r.body, "ROOM_PASSWORD").isEmpty());
  EXPECT_EQ(Tag(r.body, "SENDFILESIZE"), S("104857600"));
  // The log keeps the form body exactly as it was sent, braces and empty value included.
  EXPECT_EQ(LastRequest().value(S("body")).toString(), S("encurid=") + QString::fromUtf8(m_token) + S("&guid={G}&room_id=&mobile_no=0101"));

  r = Post("ZViewerWait.aspx", "encurid=" + m_token + "&room_id=RM000001");
  EXPECT_EQ(Tag(r.body, "ROOM_ID"), S("RM000001"));
  // An unknown token answers 9999, not a room.
  EXPECT_EQ(Tag(Post("ZViewerWait.aspx", "encurid=unknown&room_id=").body, "RETCODE"), S("9999"));

  m_sim.Config(R"({"session_retcode":113})");
  r = Post("ZViewerWait.aspx", "encurid=" + m_token);
  // With a forced retcode, the answer is only that RETCODE element, with no room fields.
  EXPECT_EQ(QString::fromUtf8(r.body), S("<RETCODE>113</RETCODE>"));

  // 407 for the next two requests, then answers again.
  m_sim.Config(R"({"session_retcode":null,"session_http_407":2})");
  EXPECT_EQ(Post("ZViewerWait.aspx", "encurid=" + m_token).status, 407);
  EXPECT_EQ(Post("ZViewerWait.aspx", "encurid=" + m_token).status, 407);
  EXPECT_EQ(Tag(Post("ZViewerWait.aspx", "encurid=" + m_token).body, "RETCODE"), S("100"));

  // Omitted names are removed from the answer while the other fields, such as CONN_NO, stay.
  m_sim.Config(R"({"session_omit":["ROOM_ID","SENDFILESIZE"]})");
  r = Post("ZViewerWait.aspx", "encurid=" + m_token);
  EXPECT_FALSE(r.body.contains("ROOM_ID"));
  EXPECT_FALSE(r.body.contains("SENDFILESIZE"));
  EXPECT_TRUE(r.body.contains("<CONN_NO>"));

  // `empty` answers 200 with no body. `drop` gives no HTTP answer, which Call reports as status 0.
  m_sim.Config(R"({"session_omit":null,"session_answer":"empty"})");
  r = Post("ZViewerWait.aspx", "encurid=" + m_token);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.isEmpty());
  m_sim.Config(R"({"session_answer":"drop"})");
  EXPECT_EQ(Post("ZViewerWait.aspx", "encurid=" + m_token).status, 0);
}

TEST_F(SessionPages, AcceptPagesAnswerInsideResult) {
  // The room id is the request guid prefixed with "CH", so REQ1 gives CHREQ1.
  auto r = Post("SupportRequestAccept.aspx", "encurid=" + m_token + "&guid=REQ1");
  const QString body = QString::fromUtf8(r.body);
  EXPECT_TRUE(body.startsWith(S("<RESULT><RETCODE>100</RETCODE>"))) << body.toStdString();
  EXPECT_TRUE(body.endsWith(S("</RESULT>")));
  EXPECT_EQ(Tag(r.body, "ROOMID"), S("CHREQ1"));
  EXPECT_EQ(Tag(r.body, "vhubPort"), S("1883"));
  EXPECT_FALSE(Tag(r.body, "vhubAddr").isEmpty());
  EXPECT_TRUE(body.contains(S("<optionInfo><configFunction>")));
  EXPECT_TRUE(Tag(r.body, "urlConnectOk").endsWith(S("ChatConnectOk.aspx")));
  // The guid is the second form field, after encurid.
  EXPECT_EQ(LastRequest().value(S("form")).toArray().at(1).toArray().at(1).toString(), S("REQ1"));

  // With `srQuery=1` the share is confirmed and the room echoed; leaving `srQuery` out answers
  // 113.
  r = Post("ChatShareConfirm.aspx", "agentId=" + m_token + "&roomId=ROOM7&srQuery=1");
  EXPECT_EQ(Tag(r.body, "RETCODE"), S("100"));
  EXPECT_EQ(Tag(r.body, "ROOMID"), S("ROOM7"));
  EXPECT_EQ(Tag(Post("ChatShareConfirm.aspx", "agentId=" + m_token + "&roomId=ROOM7").body, "RETCODE"), S("113"));
  EXPECT_EQ(Tag(Post("SupportRequestAccept.aspx", "encurid=nobody&guid=REQ1").body, "RETCODE"), S("9999"));

  // Both overrides apply to later accepts: `urlInfo` is left out and the hub port becomes 7001.
  m_sim.Config(R"({"accept_omit":["urlInfo"],"vhub_port":7001})");
  r = Post("SupportRequestAccept.aspx", "encurid=" + m_token + "&guid=REQ2");
  EXPECT_FALSE(r.body.contains("urlInfo"));
  EXPECT_EQ(Tag(r.body, "vhubPort"), S("7001"));
  // A forced retcode leaves only RETCODE inside the RESULT wrapper.
  m_sim.Config(R"({"accept_retcode":204})");
  EXPECT_EQ(QString::fromUtf8(Post("SupportRequestAccept.aspx", "encurid=" + m_token + "&guid=REQ2").body),
            S("<RESULT><RETCODE>204</RETCODE></RESULT>"));
}

TEST_F(SessionPages, RequestDetailAnswersBothSpellings) {
  m_sim.Config(R"({"request_detail":{"clientName":"Lee Client"}})");
  // The token is accepted under either the `encurid` or the `agentId` name. The customer name
  // appears in both letter cases, and the request id shows up in REQUESTCONTENT.
  for (const QByteArray& who : {QByteArray("encurid="), QByteArray("agentId=")}) {
    const auto r = Post("SupportRequestView.aspx", who + m_token + "&guid=REQ9");
    EXPECT_EQ(Tag(r.body, "RETCODE"), S("100"));
    EXPECT_EQ(Tag(r.body, "clientName"), S("Lee Client"));
    EXPECT_EQ(Tag(r.body, "CLIENTNAME"), S("Lee Client"));
    EXPECT_EQ(Tag(r.body, "SUPPORTTYPE"), S("1"));
    EXPECT_TRUE(Tag(r.body, "REQUESTCONTENT").contains(S("REQ9")));
  }
  // A missing guid answers 113; an unknown token answers 9999.
  EXPECT_EQ(Tag(Post("SupportRequestView.aspx", "encurid=" + m_token).body, "RETCODE"), S("113"));
  EXPECT_EQ(Tag(Post("SupportRequestView.aspx", "agentId=x&guid=REQ9").body, "RETCODE"), S("9999"));
}

// The pages a notice's answer posts to: each checks the token and its fields the way the service
// does and answers a RETCODE the console's page call reads.
TEST_F(SessionPages, NoticeAnswerPagesCheckTokenAndFields) {
  const QByteArray t = m_token;
  const struct {
    const char* page;
    QByteArray body;
    const char* code;
  } cases[] = {
      {"SessionTransferConfirm.aspx", "encurid=" + t + "&sr_query=1", "100"},
      {"SessionTransferConfirm.aspx", "encurid=" + t + "&sr_query=0", "100"},
      {"SessionTransferConfirm.aspx", "encurid=" + t + "&sr_query=2", "113"},
      {"SessionTransferConfirm.aspx", "encurid=gone&sr_query=0", "9999"},
      {"RoundShareConfirm.aspx", "encurid=" + t + "&sr_query=0", "100"},
      {"RoundShareConfirm.aspx", "encurid=" + t, "113"},
      // The refusal of a chat share is acknowledged, not refused for lacking srQuery 1.
      {"ChatShareConfirm.aspx", "agentId=" + t + "&roomId=R7&srQuery=0", "100"},
      {"ChatShareConfirm.aspx", "agentId=gone&roomId=R7&srQuery=0", "9999"},
      {"AgentAction.aspx", "cmd=REDISTRIBUTEOK&encurid=" + t + "&room_id=R1&waid=" + t, "100"},
      {"AgentAction.aspx", "cmd=&encurid=" + t + "&room_id=R1", "113"},
      {"AgentAction.aspx", "cmd=REDISTRIBUTEOK&encurid=gone&room_id=R1", "9999"},
      {"MobileViewerClose.aspx", "room_id=R1&encurid=" + t + "&guid={G}&caller=viewer", "100"},
      {"MobileViewerClose.aspx", "room_id=R1&encurid=" + t + "&caller=viewer", "113"},
      {"MobileViewerClose.aspx", "room_id=R1&encurid=gone&guid={G}&caller=viewer", "9999"},
  };
  // Each page must answer a bare RETCODE element and nothing else.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.body.toStdString());
    EXPECT_EQ(QString::fromUtf8(Post(c.page, c.body).body), S("<RETCODE>%1</RETCODE>").arg(S(c.code)));
  }

  // Each page's bodies are recorded, decoded, and can be listed by page.
  Post("AgentAction.aspx", "cmd=REDISTRIBUTEOK&encurid=" + t + "&room_id=R9&waid=" + t +
                               "&encwcid=C9&customer_nm=Kim+Min%26ji%3d1&relay_id=C001&relay_role_id=G001&separate_type=0");
  // The log filtered by page holds four AgentAction bodies: the three from the cases and the one
  // just posted.
  const QJsonArray actions = QJsonDocument::fromJson(m_sim.Get(S("/_sim/requests?page=AgentAction.aspx")).body).array();
  ASSERT_EQ(actions.size(), 4);
  const QJsonArray form = actions.last().toObject().value(S("form")).toArray();
  QStringList names;
  for (const QJsonValue& f : form) names << f.toArray().at(0).toString();
  // Form names keep the order they were posted in.
  EXPECT_EQ(names.join(S(",")), S("cmd,encurid,room_id,waid,encwcid,customer_nm,relay_id,relay_role_id,separate_type"));
  // The value is URL-decoded: `+` becomes a space, `%26` becomes `&` and `%3d` becomes `=`, so
  // "Kim+Min%26ji%3d1" reads "Kim Min&ji=1".
  EXPECT_EQ(form.at(5).toArray().at(1).toString(), S("Kim Min&ji=1"));
}

TEST_F(SessionPages, PagesAreScriptableOneByOne) {
  // Each page gets its own scripted answer: dropped, a raw status and body, or an empty 200. Pages
  // not listed keep their usual answers.
  m_sim.Config(R"({"page_answer":{"AgentAction.aspx":"drop","MobileViewerClose.aspx":{"status":500,"raw":"oops"},
                   "SessionTransferConfirm.aspx":"empty"}})");
  EXPECT_EQ(Post("AgentAction.aspx", "cmd=X&encurid=" + m_token + "&room_id=R").status, 0);
  const auto broken = Post("MobileViewerClose.aspx", "room_id=R&encurid=" + m_token + "&guid=G");
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, QByteArray("oops"));
  const auto empty = Post("SessionTransferConfirm.aspx", "encurid=" + m_token + "&sr_query=0");
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.body.isEmpty());
  // The other pages answer as usual, and every request was recorded.
  EXPECT_EQ(Tag(Post("RoundShareConfirm.aspx", "encurid=" + m_token + "&sr_query=0").body, "RETCODE"), S("100"));
  // The one AgentAction entry is the dropped request above, so a dropped request is still logged.
  EXPECT_EQ(QJsonDocument::fromJson(m_sim.Get(S("/_sim/requests?page=AgentAction.aspx")).body).array().size(), 1);

  // The default notice page of command 621 is a real page for the web view.
  const auto notice = m_sim.Get(S("/AuthWeb/AgentNotice.aspx?agentNoticeId=7&language=en"));
  // The default notice page serves HTML in the requested language and names the notice id it was
  // given.
  EXPECT_EQ(notice.status, 200);
  EXPECT_TRUE(notice.body.contains("<html lang=\"en\">"));
  EXPECT_TRUE(notice.body.contains("Service notice 7"));
}

}  // namespace
