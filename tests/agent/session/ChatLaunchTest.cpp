/*
 * Tests the chat launch path: ParseAcceptAnswer reads the service's RESULT XML, AcceptSupport
 * posts the accept form and merges the answer's pages into the URL table, BuildChatArguments,
 * BuildChatData and ChatRelay produce the command line, data text and relay endpoint, and
 * RunChatForApp ties them together to start the chat program. Posts go through lambdas that record
 * each page and body and return a canned answer, so no network is used. The ChatLaunch fixture
 * makes a temporary program folder and temp folder; its tests install a shell script, a broken
 * executable and a wrapper around the HV_TEST_CHAT peer, whose first JSON record line reports the
 * parameters it received.
 */
#include "agent/session/ChatLaunch.h"
#include "tests/agent/session/LaunchTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace hv::session;

namespace {

// An accepted answer with code 100, a room, a relay host, IP and port, eight option values and
// three URLs; the parse test and both launch tests check these exact values.
const QString kFullAnswer = QStringLiteral(
    "<RESULT><RETCODE>100</RETCODE><ROOMID>CH-room-7</ROOMID><vhubAddr>relay.svc</vhubAddr>"
    "<vhubIp>10.0.0.9</vhubIp><vhubPort>7001</vhubPort>"
    "<optionInfo><configFunction>5</configFunction><configOption>6</configOption><sendFileSize>7</sendFileSize>"
    "<remoteCtrl>1</remoteCtrl><agentLogFileRecord>2</agentLogFileRecord>"
    "<customerAgentLogFileRecord>3</customerAgentLogFileRecord><chatBannerImage>img.png</chatBannerImage>"
    "<chatBannerLink>https://svc/b</chatBannerLink></optionInfo>"
    "<urlInfo><urlConnectOk>https://svc/ok</urlConnectOk><urlCloseSession>https://svc/close</urlCloseSession>"
    "<urlAgree>https://svc/agree</urlAgree></urlInfo></RESULT>");

// The token contains + and =, so tests can see it form-encoded as %2b and %3d; urls supplies the
// share-confirm page and two entries that AcceptSupport copies into the table.
ChatLoginValues Login() {
  ChatLoginValues v;
  v.encurid = QStringLiteral("tok+en=1");
  v.userId = QStringLiteral("agent7");
  v.userName = QStringLiteral("Agent Seven");
  v.productType = 3;
  v.reportViewFlag = 1;
  v.currentRoomId = QStringLiteral("current-room");
  v.urls = {{QStringLiteral("URL_CHATSESSIONSHARE_CONFIRM"), QStringLiteral("https://svc/ChatShareConfirm.aspx")},
            {QStringLiteral("URL_SUPPORT_LOG_SAVE"), QStringLiteral("https://svc/log")},
            {QStringLiteral("URL_CHATSESSIONSHARE_LIST"), QStringLiteral("https://svc/sl")}};
  return v;
}

struct Post {
  QString page, body;
};

}  // namespace

// Every code but 100 must leave room and pages empty; a missing or unclosed RESULT, a missing or
// blank RETCODE, non-XML text, an empty answer and one longer than kMaxAcceptAnswerChars all yield
// kAcceptNoAnswer.
TEST(ChatAccept, ParsesTheAnswerTable) {
  const struct {
    const char* name;
    QString text;
    int code;
  } cases[] = {
      {"accepted", kFullAnswer, 100},
      {"refused", QStringLiteral("<RESULT><RETCODE>113</RETCODE><ROOMID>x</ROOMID></RESULT>"), 113},
      {"rejected", QStringLiteral("<RESULT><RETCODE>9999</RETCODE></RESULT>"), 9999},
      {"no RESULT", QStringLiteral("<RETCODE>100</RETCODE><ROOMID>x</ROOMID>"), kAcceptNoAnswer},
      {"RESULT unclosed", QStringLiteral("<RESULT><RETCODE>100</RETCODE>"), kAcceptNoAnswer},
      {"no RETCODE", QStringLiteral("<RESULT><ROOMID>x</ROOMID></RESULT>"), kAcceptNoAnswer},
      {"empty RETCODE", QStringLiteral("<RESULT><RETCODE> </RETCODE></RESULT>"), kAcceptNoAnswer},
      {"garbage", QStringLiteral("\x01<html>500 oops"), kAcceptNoAnswer},
      {"empty", QString(), kAcceptNoAnswer},
      {"oversized", QStringLiteral("<RESULT><RETCODE>100</RETCODE>") + QString(kMaxAcceptAnswerChars, QLatin1Char('x')) +
                        QStringLiteral("</RESULT>"),
       kAcceptNoAnswer},
  };
  for (const auto& c : cases) {
    const AcceptAnswer a = ParseAcceptAnswer(c.text);
    EXPECT_EQ(a.retCode, c.code) << c.name;
    // The refused (113) and rejected (9999) cases still report their code but parse nothing else.
    if (c.code != 100) {
      EXPECT_TRUE(a.session.roomId.isEmpty()) << c.name;
      EXPECT_TRUE(a.pages.isEmpty()) << c.name;
    }
  }
  const AcceptAnswer a = ParseAcceptAnswer(kFullAnswer);
  EXPECT_EQ(a.session.roomId, QStringLiteral("CH-room-7"));
  EXPECT_EQ(a.session.relayAddr, QStringLiteral("relay.svc"));
  EXPECT_EQ(a.session.relayIp, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(a.session.relayPort, 7001);
  EXPECT_EQ(a.session.configFunction, 5);
  EXPECT_EQ(a.session.configOption, 6);
  EXPECT_EQ(a.session.sendFileSize, 7);
  EXPECT_EQ(a.session.remoteControl, 1);
  EXPECT_EQ(a.session.agentLog, 2);
  EXPECT_EQ(a.session.customerLog, 3);
  EXPECT_EQ(a.session.bannerImage, QStringLiteral("img.png"));
  EXPECT_EQ(a.session.bannerLink, QStringLiteral("https://svc/b"));
  EXPECT_EQ(a.pages.size(), 3);
  // The urlInfo entries land under table keys: urlConnectOk under KSTX_REQUEST_URLCONNECTOK,
  // urlCloseSession under KSTX_REQUEST_CLOSESESSION and urlAgree under KSTX_URLAGREE.
  EXPECT_EQ(a.pages.value(QStringLiteral("KSTX_REQUEST_URLCONNECTOK")), QStringLiteral("https://svc/ok"));
  EXPECT_EQ(a.pages.value(QStringLiteral("KSTX_REQUEST_CLOSESESSION")), QStringLiteral("https://svc/close"));
  EXPECT_EQ(a.pages.value(QStringLiteral("KSTX_URLAGREE")), QStringLiteral("https://svc/agree"));
}

TEST(ChatAccept, PostsToThePageOfTheRunTypeAndKeepsEntriesTheAnswerLacks) {
  QList<Post> posts;
  // poster(answer) makes a FormPoster that appends each post to posts and returns answer, so a
  // test sees what was sent and in what order.
  const auto poster = [&](const QString& answer) {
    return [&posts, answer](const QString& page, const QString& body) {
      posts.push_back({page, body});
      return answer;
    };
  };
  QMap<QString, QString> table{{QStringLiteral("KSTX_REQUEST_ACCEPT"), QStringLiteral("https://svc/Accept.aspx")},
                               {QStringLiteral("KSTX_TEXTCHAT_REPORT"), QStringLiteral("https://svc/old-report")},
                               {QStringLiteral("KSTX_URLAGREE"), QStringLiteral("https://svc/old-agree")}};
  ChatSessionData s;
  // The share run type posts to the login's share-confirm page with agentId, roomId and srQuery
  // fields; the from-list run type posts to the table's KSTX_REQUEST_ACCEPT page with encurid and
  // guid.
  EXPECT_EQ(AcceptSupport(QStringLiteral("{G}"), kChatShare, Login(), table, poster(kFullAnswer), &s), 100);
  EXPECT_EQ(AcceptSupport(QStringLiteral("{G}"), kChatFromList, Login(), table, poster(kFullAnswer), &s), 100);
  ASSERT_EQ(posts.size(), 2);
  EXPECT_EQ(posts[0].page, QStringLiteral("https://svc/ChatShareConfirm.aspx"));
  EXPECT_EQ(posts[0].body, QStringLiteral("agentId=tok%2ben%3d1&roomId={G}&srQuery=1"));
  EXPECT_EQ(posts[1].page, QStringLiteral("https://svc/Accept.aspx"));
  EXPECT_EQ(posts[1].body, QStringLiteral("encurid=tok%2ben%3d1&guid={G}"));
  EXPECT_EQ(s.roomId, QStringLiteral("CH-room-7"));
  // An entry the answer lacks keeps its value, KSTX_URLAGREE takes the answer's URL, and the two
  // login URLs are added under KSTX_TEXTCHAT_SAVEMESSAGE and KSTX_SESSIONSHARE_LIST.
  EXPECT_EQ(table.value(QStringLiteral("KSTX_TEXTCHAT_REPORT")), QStringLiteral("https://svc/old-report"));
  EXPECT_EQ(table.value(QStringLiteral("KSTX_URLAGREE")), QStringLiteral("https://svc/agree"));
  EXPECT_EQ(table.value(QStringLiteral("KSTX_TEXTCHAT_SAVEMESSAGE")), QStringLiteral("https://svc/log"));
  EXPECT_EQ(table.value(QStringLiteral("KSTX_SESSIONSHARE_LIST")), QStringLiteral("https://svc/sl"));

  // A refusal or no answer changes nothing.
  const QMap<QString, QString> before = table;
  ChatSessionData untouched;
  EXPECT_EQ(AcceptSupport(QStringLiteral("{G}"), 2, Login(), table,
                          poster(QStringLiteral("<RESULT><RETCODE>113</RETCODE></RESULT>")), &untouched), 113);
  EXPECT_EQ(AcceptSupport(QStringLiteral("{G}"), 2, Login(), table, poster(QString()), &untouched), kAcceptNoAnswer);
  // Both the 113 refusal and the empty answer leave the table and the session data as they were.
  EXPECT_EQ(table, before);
  EXPECT_TRUE(untouched.roomId.isEmpty());
}

TEST(ChatLaunchText, ArgumentTextAndRelayRule) {
  // The share run type gives RunType=128 followed by the ChatData path; the from-list call passes
  // no file, gives RunType=1 and ends the text with no ChatData entry.
  EXPECT_EQ(BuildChatArguments(kChatShare, 1, 3, QStringLiteral("HVAgent.42"), 1, QStringLiteral("/tmp/C1.tmp")),
            QStringLiteral("ClientType=0;ServerMode=1;NetworkType=1;ProductType=3;LocalNetData=HVAgent.42;RunType=128;"
                           "ReportViewFlag=1;ChatData=/tmp/C1.tmp"));
  EXPECT_EQ(BuildChatArguments(kChatFromList, 0, 0, QStringLiteral("E"), 0),
            QStringLiteral("ClientType=0;ServerMode=0;NetworkType=0;ProductType=0;LocalNetData=E;RunType=1;"
                           "ReportViewFlag=0"));

  ChatSessionData s;
  s.relayAddr = QStringLiteral("relay.svc");
  s.relayIp = QStringLiteral("10.0.0.9");
  s.relayPort = 7001;
  // Network type 0 keeps the accept's relay; type 2 with a test host switches the address to that
  // host and the port to 1883 but keeps the accept's IP.
  const RelayEndpoint plain = ChatRelay(s, 0, QStringLiteral("test.relay"));
  EXPECT_EQ(plain.addr, QStringLiteral("relay.svc"));
  EXPECT_EQ(plain.port, 7001);
  const RelayEndpoint test = ChatRelay(s, 2, QStringLiteral("test.relay"));
  EXPECT_EQ(test.addr, QStringLiteral("test.relay"));
  EXPECT_EQ(test.ip, QStringLiteral("10.0.0.9"));  // still the accept's
  EXPECT_EQ(test.port, 1883);
}

TEST(ChatLaunchText, NetworkSettingsFromInfoIni) {
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("info.ini"));
  ChatLaunchPlaces places;
  // A missing file leaves networkType at 0.
  ReadChatNetworkSettings(ini, &places);  // no file: the plain relay
  EXPECT_EQ(places.networkType, 0);
  {
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file uses CRLF line ends, so reading must accept them.
    f.write("[General]\r\nnetworkType=1\r\nTestRelayHost=relay.test.svc\r\n");
  }
  ReadChatNetworkSettings(ini, &places);
  EXPECT_EQ(places.networkType, 1);
  EXPECT_EQ(places.testRelayHost, QStringLiteral("relay.test.svc"));
  ChatSessionData s;
  s.relayAddr = QStringLiteral("relay.svc");
  // With network type 1 and no test host, the address stays the accept's, yet the port still
  // becomes 1883.
  EXPECT_EQ(ChatRelay(s, 1, {}).addr, QStringLiteral("relay.svc"));  // no test host configured
  EXPECT_EQ(ChatRelay(s, 1, {}).port, 1883);
}

// A newline inside a service value must not start a key=value line of its own in the chat data;
// AuthUserIden still comes from the login's userId.
TEST(ChatLaunchText, AServiceValueCannotAddAnEntryOfItsOwn) {
  ChatSessionData s;
  s.bannerLink = QStringLiteral("https://x\nAuthUserIden=mallory");
  const QString data = BuildChatData({}, Login(), {}, s, {}, std::nullopt, QStringLiteral("{G}"));
  EXPECT_FALSE(data.contains(QStringLiteral("\nAuthUserIden=mallory")));
  EXPECT_TRUE(data.contains(QStringLiteral("\nAuthUserIden=agent7\n")));
}

class ChatLaunch : public ::testing::Test {
 protected:
  // Each test gets fresh program and tmp folders under its own temporary directory, and a table
  // holding only the accept page.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_places.programFolder = m_dir.filePath(QStringLiteral("program"));
    m_places.tempFolder = m_dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(m_places.programFolder));
    ASSERT_TRUE(QDir().mkpath(m_places.tempFolder));
    m_table.insert(QStringLiteral("KSTX_REQUEST_ACCEPT"), QStringLiteral("https://svc/Accept.aspx"));
  }
  QString Program() const { return QDir(m_places.programFolder).filePath(ChatProgramName()); }
  // Mode 0700 makes the script executable by its owner so the launcher can run it.
  static bool WriteScript(const QString& path, const QByteArray& text) {
    return launchtest::WriteScript(path, text, 0700);
  }
  FormPoster Answer(const QString& text) {
    return [this, text](const QString& page, const QString& body) {
      m_posts.push_back({page, body});
      return text;
    };
  }
  // Lists the chat data files left in tmp, so a test can check that a failed launch leaves none.
  QStringList TempFiles() const { return QDir(m_places.tempFolder).entryList(QDir::Files); }

  QTemporaryDir m_dir;
  ChatLaunchPlaces m_places;
  QMap<QString, QString> m_table;
  QList<Post> m_posts;
};

TEST_F(ChatLaunch, FalseWhenTheAcceptFailsOrTheProgramIsMissing) {
  ChatLaunchRequest req;
  req.chatGuid = QStringLiteral("{G}");
  req.requestInfo = SupportRequestInfo{};
  // No program: nothing is accepted at all.
  ChatLaunchResult r = RunChatForApp(req, Login(), m_table, Answer(kFullAnswer), m_places);
  EXPECT_EQ(r.status, ChatLaunchStatus::ProgramMissing);
  EXPECT_FALSE(r.Started());
  EXPECT_TRUE(m_posts.isEmpty());

  const QString marker = m_dir.filePath(QStringLiteral("ran"));
  // The script creates the marker file, so any run of it would be visible afterwards.
  ASSERT_TRUE(WriteScript(Program(), QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8()));
  for (const QString& answer : {QStringLiteral("<RESULT><RETCODE>113</RETCODE></RESULT>"), QString(),
                                QStringLiteral("garbage")}) {
    r = RunChatForApp(req, Login(), m_table, Answer(answer), m_places);
    EXPECT_EQ(r.status, ChatLaunchStatus::NotAccepted);
    EXPECT_FALSE(r.Started());
    EXPECT_TRUE(r.ShouldShowServiceError());
    // The refusal reports 113 while the empty and non-XML answers report kAcceptNoAnswer; all
    // three are NotAccepted and ask for a service error.
    EXPECT_EQ(r.retCode, answer.startsWith(QLatin1String("<")) ? 113 : kAcceptNoAnswer);
  }
  // The pause gives a script that was started by mistake time to create the marker before the
  // check.
  QThread::msleep(200);
  EXPECT_FALSE(QFileInfo::exists(marker));
  EXPECT_TRUE(TempFiles().isEmpty());

  // A program that does not start: false, and its chat data goes with it.
  ASSERT_TRUE(WriteScript(Program(), QByteArray("\x7f" "ELF not really", 15)));
  r = RunChatForApp(req, Login(), m_table, Answer(kFullAnswer), m_places);
  EXPECT_EQ(r.status, ChatLaunchStatus::StartFailed);
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(ChatLaunch, StartsTheTestChatWithItsParameters) {
  const QString peer = QStringLiteral(HV_TEST_CHAT);
  ASSERT_TRUE(QFileInfo(peer).isExecutable()) << qPrintable(peer);
  ASSERT_TRUE(launchtest::UsePrivateRuntime(QDir(m_dir.path())));
  const QString args = m_dir.filePath(QStringLiteral("args"));
  const QString record = m_dir.filePath(QStringLiteral("record.jsonl"));
  // The wrapper, installed as the chat program, writes an args file (checked at the end) and runs
  // the peer, which appends JSON records to record.jsonl.
  ASSERT_TRUE(launchtest::WritePeerWrapper(Program(), args, peer, record,
                                           QStringLiteral("--hv-announce none --hv-console-wait 0 --hv-lifetime 5")));
  // With no chatGuid the share accept uses the login's currentRoomId, as the first post's body
  // shows.
  ChatLaunchRequest req;  // no GUID: the current room is accepted
  req.runType = kChatShare;
  req.localNetData = QStringLiteral("HVAgent.77");
  m_places.networkType = 1;
  m_places.testRelayHost = QStringLiteral("test.relay");
  req.requestDetailsPage = QStringLiteral("https://svc/detail");
  req.requestGuid = QStringLiteral("{R}");
  const QString details = QStringLiteral("<CLIENTNAME>Kim Lee</CLIENTNAME><SUPPORTTYPE>4</SUPPORTTYPE>");
  // The details page gets a small XML with a client name and support type; every other page gets
  // kFullAnswer.
  FormPoster post = [&](const QString& page, const QString& body) {
    m_posts.push_back({page, body});
    return page.endsWith(QLatin1String("detail")) ? details : kFullAnswer;
  };
  const ChatLaunchResult r = RunChatForApp(req, Login(), m_table, post, m_places);
  ASSERT_EQ(r.status, ChatLaunchStatus::Started);
  EXPECT_TRUE(r.Started());
  ASSERT_EQ(m_posts.size(), 2);
  // The first post accepts the current room and the second asks for the request details of guid
  // {R}.
  EXPECT_EQ(m_posts[0].body, QStringLiteral("agentId=tok%2ben%3d1&roomId=current-room&srQuery=1"));
  EXPECT_EQ(m_posts[1].body, QStringLiteral("agentId=tok%2ben%3d1&guid={R}"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(r.chatDataFile).constData(), &st), 0);
  // The chat data file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  QJsonObject start;
  QElapsedTimer clock;
  clock.start();
  // Polls for up to 15 s until the peer's first record line parses as a JSON object.
  while (start.isEmpty() && clock.elapsed() < 15000) {
    QFile f(record);
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray first = f.readAll().split('\n').value(0);
      if (!first.isEmpty()) start = QJsonDocument::fromJson(first).object();
    }
    if (start.isEmpty()) QThread::msleep(50);
  }
  ASSERT_FALSE(start.isEmpty()) << "the chat wrote no record";
  EXPECT_EQ(start[QStringLiteral("role")].toString(), QStringLiteral("chat"));
  EXPECT_EQ(start[QStringLiteral("room")].toString(), QStringLiteral("CH-room-7"));
  const QJsonObject p = start[QStringLiteral("params")].toObject();
  const auto param = [&](const char* k) { return p[QLatin1String(k)].toString(); };
  EXPECT_EQ(param("ServerMode"), QStringLiteral("1"));
  EXPECT_EQ(param("RunType"), QStringLiteral("128"));
  EXPECT_EQ(param("LocalNetData"), QStringLiteral("HVAgent.77"));
  EXPECT_EQ(param("NetworkType"), QStringLiteral("1"));
  // Network type 1 with the test host set gives the test host, the accept's IP and port 1883.
  EXPECT_EQ(param("RelayAddr"), QStringLiteral("test.relay"));
  EXPECT_EQ(param("RelayIp"), QStringLiteral("10.0.0.9"));
  EXPECT_EQ(param("RelayPort"), QStringLiteral("1883"));
  EXPECT_EQ(param("AuthUserIden"), QStringLiteral("agent7"));
  EXPECT_EQ(param("ConnectOkayPageURL"), QStringLiteral("https://svc/ok"));
  // UseReqInfo is 1 and the client name and support type come from the details answer.
  EXPECT_EQ(param("UseReqInfo"), QStringLiteral("1"));
  EXPECT_EQ(param("clientName"), QStringLiteral("Kim Lee"));
  EXPECT_EQ(param("supportType"), QStringLiteral("4"));
  QFile a(args);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  // The args file holds a line with 1 followed by the exact argument text RunChatForApp returned.
  EXPECT_EQ(a.readAll(), (QStringLiteral("1\n") + r.arguments + QLatin1Char('\n')).toUtf8());
}
