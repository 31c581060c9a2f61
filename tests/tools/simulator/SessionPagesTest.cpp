// hvsim's session-request, accept and request-detail pages, driven with plain HTTP.
#include "tests/tools/simulator/HvsimProcess.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

QString Tag(const QByteArray& body, const char* tag) {
  const QRegularExpression re(S("<%1>(.*?)</%1>").arg(S(tag)));
  return re.match(QString::fromUtf8(body)).captured(1);
}

class SessionPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sim.Ok());
    // The external-user sign-in hands out a token without the cipher.
    const auto r = m_sim.Call("POST", S("/AuthWeb/agent/external_user_login"), "externalUserId=ext");
    m_token = Tag(r.body, "ENCURID").toUtf8();
    ASSERT_FALSE(m_token.isEmpty());
  }
  HvsimProcess::Reply Post(const char* page, const QByteArray& body) const {
    return m_sim.Call("POST", S("/AuthWeb/") + S(page), body);
  }
  QJsonObject LastRequest() const { return m_sim.Requests().last().toObject(); }

  HvsimProcess m_sim;
  QByteArray m_token;
};

TEST_F(SessionPages, SessionRequestOpensAndJoinsRoomsAndIsScriptable) {
  auto r = Post("ZViewerWait.aspx", "encurid=" + m_token + "&guid={G}&room_id=&mobile_no=0101");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Tag(r.body, "RETCODE"), S("100"));
  EXPECT_EQ(Tag(r.body, "ROOM_ID"), S("RM000001"));
  EXPECT_FALSE(Tag(r.body, "CONN_NO").isEmpty());
  EXPECT_FALSE(Tag(r.body, "ROOM_PASSWORD").isEmpty());
  EXPECT_EQ(Tag(r.body, "SENDFILESIZE"), S("104857600"));
  EXPECT_EQ(LastRequest().value(S("body")).toString(), S("encurid=") + QString::fromUtf8(m_token) + S("&guid={G}&room_id=&mobile_no=0101"));

  r = Post("ZViewerWait.aspx", "encurid=" + m_token + "&room_id=RM000001");
  EXPECT_EQ(Tag(r.body, "ROOM_ID"), S("RM000001"));
  EXPECT_EQ(Tag(Post("ZViewerWait.aspx", "encurid=unknown&room_id=").body, "RETCODE"), S("9999"));

  m_sim.Config(R"({"session_retcode":113})");
  r = Post("ZViewerWait.aspx", "encurid=" + m_token);
  EXPECT_EQ(QString::fromUtf8(r.body), S("<RETCODE>113</RETCODE>"));

  // 407 for the next two requests, then answers again.
  m_sim.Config(R"({"session_retcode":null,"session_http_407":2})");
  EXPECT_EQ(Post("ZViewerWait.aspx", "encurid=" + m_token).status, 407);
  EXPECT_EQ(Post("ZViewerWait.aspx", "encurid=" + m_token).status, 407);
  EXPECT_EQ(Tag(Post("ZViewerWait.aspx", "encurid=" + m_token).body, "RETCODE"), S("100"));

  m_sim.Config(R"({"session_omit":["ROOM_ID","SENDFILESIZE"]})");
  r = Post("ZViewerWait.aspx", "encurid=" + m_token);
  EXPECT_FALSE(r.body.contains("ROOM_ID"));
  EXPECT_FALSE(r.body.contains("SENDFILESIZE"));
  EXPECT_TRUE(r.body.contains("<CONN_NO>"));

  m_sim.Config(R"({"session_omit":null,"session_answer":"empty"})");
  r = Post("ZViewerWait.aspx", "encurid=" + m_token);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.isEmpty());
  m_sim.Config(R"({"session_answer":"drop"})");
  EXPECT_EQ(Post("ZViewerWait.aspx", "encurid=" + m_token).status, 0);
}

TEST_F(SessionPages, AcceptPagesAnswerInsideResult) {
  auto r = Post("SupportRequestAccept.aspx", "encurid=" + m_token + "&guid=REQ1");
  const QString body = QString::fromUtf8(r.body);
  EXPECT_TRUE(body.startsWith(S("<RESULT><RETCODE>100</RETCODE>"))) << body.toStdString();
  EXPECT_TRUE(body.endsWith(S("</RESULT>")));
  EXPECT_EQ(Tag(r.body, "ROOMID"), S("CHREQ1"));
  EXPECT_EQ(Tag(r.body, "vhubPort"), S("1883"));
  EXPECT_FALSE(Tag(r.body, "vhubAddr").isEmpty());
  EXPECT_TRUE(body.contains(S("<optionInfo><configFunction>")));
  EXPECT_TRUE(Tag(r.body, "urlConnectOk").endsWith(S("ChatConnectOk.aspx")));
  EXPECT_EQ(LastRequest().value(S("form")).toArray().at(1).toArray().at(1).toString(), S("REQ1"));

  r = Post("ChatShareConfirm.aspx", "agentId=" + m_token + "&roomId=ROOM7&srQuery=1");
  EXPECT_EQ(Tag(r.body, "RETCODE"), S("100"));
  EXPECT_EQ(Tag(r.body, "ROOMID"), S("ROOM7"));
  EXPECT_EQ(Tag(Post("ChatShareConfirm.aspx", "agentId=" + m_token + "&roomId=ROOM7").body, "RETCODE"), S("113"));
  EXPECT_EQ(Tag(Post("SupportRequestAccept.aspx", "encurid=nobody&guid=REQ1").body, "RETCODE"), S("9999"));

  m_sim.Config(R"({"accept_omit":["urlInfo"],"vhub_port":7001})");
  r = Post("SupportRequestAccept.aspx", "encurid=" + m_token + "&guid=REQ2");
  EXPECT_FALSE(r.body.contains("urlInfo"));
  EXPECT_EQ(Tag(r.body, "vhubPort"), S("7001"));
  m_sim.Config(R"({"accept_retcode":204})");
  EXPECT_EQ(QString::fromUtf8(Post("SupportRequestAccept.aspx", "encurid=" + m_token + "&guid=REQ2").body),
            S("<RESULT><RETCODE>204</RETCODE></RESULT>"));
}

TEST_F(SessionPages, RequestDetailAnswersBothSpellings) {
  m_sim.Config(R"({"request_detail":{"clientName":"Lee Client"}})");
  for (const QByteArray& who : {QByteArray("encurid="), QByteArray("agentId=")}) {
    const auto r = Post("SupportRequestView.aspx", who + m_token + "&guid=REQ9");
    EXPECT_EQ(Tag(r.body, "RETCODE"), S("100"));
    EXPECT_EQ(Tag(r.body, "clientName"), S("Lee Client"));
    EXPECT_EQ(Tag(r.body, "CLIENTNAME"), S("Lee Client"));
    EXPECT_EQ(Tag(r.body, "SUPPORTTYPE"), S("1"));
    EXPECT_TRUE(Tag(r.body, "REQUESTCONTENT").contains(S("REQ9")));
  }
  EXPECT_EQ(Tag(Post("SupportRequestView.aspx", "encurid=" + m_token).body, "RETCODE"), S("113"));
  EXPECT_EQ(Tag(Post("SupportRequestView.aspx", "agentId=x&guid=REQ9").body, "RETCODE"), S("9999"));
}

}  // namespace
