// The panels' query object and the shared helpers of the web client (placeholders, the form
// encoder, uploads and downloads) against a canned loopback server.
#include "agent/web/WebQuery.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"
#include "common/FormBody.h"
#include "agent/web/PageAddress.h"
#include "platform/Paths.h"
#include "tests/agent/web/CannedHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }
QString Base(const CannedHttpServer& s) { return QStringLiteral("http://127.0.0.1:%1").arg(s.Port()); }

TEST(WebQuery, ProxyFlagsDecideTheRouteWhateverSetProxySaid) {
  CannedHttpServer page, proxy;
  ASSERT_GT(page.Port(), 0);
  ASSERT_GT(proxy.Port(), 0);
  WebQuery q;
  q.SetProxy(S("127.0.0.1"), proxy.Port(), S("pxuser"), S("pxsecret"), QString());
  q.SetProxyType(0);  // the record is set, but the flag says direct
  q.SetUrl(Base(page) + S("/AuthWeb/List.aspx"));
  q.SetBody(hv::FormBody().Add("agentId", S("E1")).Text());
  page.Queue(QByteArray(R"({"retcode":"100"})"));
  int status = 0;
  ASSERT_TRUE(q.Perform(S("UTF-8"), status));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(page.Requests().size(), 1);
  EXPECT_EQ(proxy.Requests().size(), 0);
  EXPECT_EQ(page.Requests().at(0).body, QByteArray("agentId=E1"));

  // With bit 0 the same object goes through the proxy, which sees the absolute address.
  q.SetProxyType(1);
  proxy.Queue(QByteArray(R"({"retcode":"101"})"));
  ASSERT_TRUE(q.Perform(S("UTF-8"), status));
  ASSERT_EQ(proxy.Requests().size(), 1);
  EXPECT_TRUE(proxy.Requests().at(0).head.contains((S("POST ") + Base(page) + S("/AuthWeb/List.aspx")).toUtf8()));
  EXPECT_EQ(q.AnswerMember(S("retcode")), S("101"));
  // The proxy password never appears in the log line of the proxy values.
  EXPECT_FALSE(q.ProxyLogLine().contains(S("pxsecret")));
  EXPECT_TRUE(q.ProxyLogLine().contains(S("strProxyPW : ****")));
  EXPECT_TRUE(q.ProxyLogLine().contains(S("strProxyID : pxuser")));
}

TEST(WebQuery, FailuresKeepThePreviousAnswer) {
  CannedHttpServer page;
  WebQuery q;
  q.SetUrl(Base(page) + S("/p"));
  int status = 0;
  page.Queue(QByteArray(R"({"name":"first"})"));
  ASSERT_TRUE(q.Perform(S("UTF-8"), status));

  struct Case {
    const char* what;
    CannedHttpServer::Reply reply;
  };
  const Case cases[] = {
      {"empty answer", {200, QByteArray()}},
      {"connection closed without an answer", {200, QByteArray(), true}},
      // One unit over the capacity: cut, so not whole, so not used.
      {"answer over the capacity", {200, QByteArray(WebQuery::kAnswerUnits, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page.Queue(c.reply);
    EXPECT_FALSE(q.Perform(S("UTF-8"), status));
    EXPECT_EQ(q.AnswerText(), S(R"({"name":"first"})"));
    EXPECT_EQ(q.AnswerMember(S("name")), S("first"));
    EXPECT_FALSE(q.LastError().isEmpty());
  }
  EXPECT_TRUE(q.LastTruncated());

  // The largest answer that fits is whole and taken.
  page.Queue(QByteArray(WebQuery::kAnswerUnits - 1, 'y'));
  ASSERT_TRUE(q.Perform(S("UTF-8"), status));
  EXPECT_EQ(q.AnswerText().size(), WebQuery::kAnswerUnits - 1);
}

TEST(WebQuery, OverLongAddressOrBodyIsNotSent) {
  CannedHttpServer page;
  WebQuery q;
  int status = 0;
  q.SetUrl(Base(page) + S("/p"));
  q.SetBody(S("a=") + QString(WebQuery::kTextUnits, QLatin1Char('b')));
  EXPECT_FALSE(q.Perform(S("UTF-8"), status));
  q.SetBody(QString());
  q.SetUrl(Base(page) + S("/p?") + QString(WebQuery::kTextUnits, QLatin1Char('q')));
  EXPECT_FALSE(q.Perform(S("UTF-8"), status));
  EXPECT_EQ(page.Requests().size(), 0);
}

TEST(WebQuery, AnswerMembersFromUtf8Json) {
  // Hangul, kana and a Cyrillic name: all of them survive the parse; comments are allowed.
  const QByteArray json = QStringLiteral(
                              "// list\n{\"name\":\"김민수\",\"kana\":\"やまだ\",\"ru\":\"Иван\",\"count\":12,"
                              "\"big\":9007199254740993,\"ok\":true,\"nil\":null,\"list\":[1],\"obj\":{\"a\":\"b\"},"
                              "\"text\":\"a%26b\"}")
                              .toUtf8();
  CannedHttpServer page;
  page.Queue(json);
  WebQuery q;
  q.SetUrl(Base(page) + S("/p"));
  int status = 0;
  ASSERT_TRUE(q.Perform(S("UTF-8"), status));
  struct Case { const char* member; const char* expected; };
  const Case cases[] = {
      {"name", "김민수"}, {"kana", "やまだ"}, {"ru", "Иван"}, {"count", "12"}, {"big", "9007199254740993"},
      {"ok", "true"}, {"nil", ""}, {"list", ""}, {"obj", ""}, {"missing", ""}, {"", ""},
      {"text", "a%26b"},  // the JSON pages get the answer as sent, not the tag pages' clean-up
  };
  for (const Case& c : cases) EXPECT_EQ(q.AnswerMember(S(c.member)), S(c.expected)) << c.member;

  // A tag answer stays readable as text and has no members.
  page.Queue(QByteArray("<RETCODE>100</RETCODE>"));
  ASSERT_TRUE(q.Perform(S("UTF-8"), status));
  EXPECT_EQ(q.AnswerText(), S("<RETCODE>100</RETCODE>"));
  EXPECT_EQ(q.AnswerMember(S("RETCODE")), QString());
  // JSON that is not an object, or is broken, gives no members either.
  for (const char* bad : {"[1,2]", "{\"a\":", "\"just text\"", "{\"a\":1}}"}) {
    EXPECT_EQ(WebQuery::MemberText(WebQuery::ParseAnswer(S(bad)), S("a")), QString()) << bad;
  }
  // Nesting far deeper than any answer is refused, not recursed into.
  const QString deep = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
  EXPECT_TRUE(WebQuery::ParseAnswer(deep).isNull());
}

// The fail-over: the page address of the login answer points at a server that does not
// answer; the query walks on to the alternate server, whose address the switch wrote into it.
TEST(WebQuery, FailOverToTheAlternateAuthServer) {
  QTemporaryDir dir;
  hv::paths::SetProgramDirForTesting(dir.path());
  CannedHttpServer alternate("127.0.0.1");
  QMap<QString, QVariant> store;
  AgentWeb web;
  web.SetSettingHooks([&](const QString& n) { return store.value(n); },
                      [&](const QString& n, const QVariant& v) { store.insert(n, v); });
  store.insert(S("MULTIAUTHSERVER"), S("127.0.0.1|%1|id1|0").arg(alternate.Port()));
  ASSERT_TRUE(web.LoadAuthServerSet());
  // 127.0.0.2 is loopback too, but nothing listens there: the primary refuses at once.
  const QString answer = S("<RETCODE>100</RETCODE><ENCURID>TOKEN1</ENCURID><AUTHADDRLOCAL>127.0.0.2</AUTHADDRLOCAL>"
                           "<URL_FILEBOX>http://127.0.0.2:%1/AuthWeb/FileBox/{agentId}</URL_FILEBOX>"
                           "<URL_MOBILE_CAM_SHORTMSG_SAVE>http://127.0.0.2/cam</URL_MOBILE_CAM_SHORTMSG_SAVE>")
                             .arg(alternate.Port());
  ASSERT_EQ(web.ParseLoginAnswer(answer), 2);
  EXPECT_EQ(web.Url(S("URL_MOBILE_CAM_SHORTMSG_SAVE")), S("http://127.0.0.2/cam"));

  alternate.Queue(QByteArray(R"({"retcode":"100"})"));
  WebQuery q;
  q.TakeProxyFrom(web);
  int status = 0;
  const bool ok = q.PerformOverServers(
      web, "FavoriteFiles",
      [&] { return hv::FillPlaceholder(web.Url(S("URL_FILEBOX")), hv::kAgentIdPlaceholder, web.Encurid()); }, status);
  ASSERT_TRUE(ok);
  EXPECT_EQ(q.AnswerMember(S("retcode")), S("100"));
  ASSERT_EQ(alternate.Requests().size(), 1);
  EXPECT_TRUE(alternate.Requests().at(0).head.startsWith("POST /AuthWeb/FileBox/TOKEN1 HTTP/1.1"));
  EXPECT_EQ(web.AuthIndex(), 1);
}

TEST(PageAddress, PlaceholderIsReplacedOnlyAtTheEnd) {
  struct Case { const char* url; const char16_t* placeholder; const char* expected; };
  const Case cases[] = {
      {"http://h/AuthWeb/Fav/{agentId}", hv::kAgentIdPlaceholder, "http://h/AuthWeb/Fav/V"},
      {"http://h/media/{id}", hv::kIdPlaceholder, "http://h/media/V"},
      // No placeholder at the end: nothing of the address is lost.
      {"http://h/AuthWeb/Favorite.aspx?agentId=", hv::kAgentIdPlaceholder, "http://h/AuthWeb/Favorite.aspx?agentId=V"},
      {"http://h/a", hv::kIdPlaceholder, "http://h/aV"},
      {"http://h/{id}/list", hv::kIdPlaceholder, "http://h/{id}/listV"},
      {"", hv::kAgentIdPlaceholder, "V"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hv::FillPlaceholder(S(c.url), QStringView(c.placeholder), S("V")), S(c.expected)) << c.url;
}

TEST(FormBody, ValuesThatWouldBreakAFieldAreEscaped) {
  struct Case { const char* value; const char* expected; };
  const Case cases[] = {
      {"plain", "plain"},           {"a b", "a+b"},        {"a+b", "a%2bb"}, {"a=b", "a%3db"},
      {"a&b=c", "a%26b%3dc"},       {"100%", "100%25"},    {"%2b", "%252b"}, {"김 민", "김+민"},
  };
  for (const Case& c : cases) EXPECT_EQ(hv::FormBody().Add("v", S(c.value)).Text(), S("v=") + S(c.expected)) << c.value;
  EXPECT_EQ(hv::FormBody().Add("a", S("1")).Add("b", 2).AddEncoded("c", S("x%2b y")).Text(), S("a=1&b=2&c=x%2b+y"));
}

TEST(HttpFiles, UploadSendsFieldsAndFileAsMultipartAndCanBeCancelled) {
  QTemporaryDir dir;
  const QString path = dir.filePath(S("photo.png"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(200000, 'P'));
  f.close();

  CannedHttpServer page;
  page.Queue(QByteArray("<RETCODE>100</RETCODE>"));
  HttpClient http;
  http.Settings().proxyType = 0;
  QString answer;
  qint64 lastDone = 0, lastTotal = 0;
  const auto r = http.Upload(Base(page) + S("/save"), {{S("agentId"), S("E1")}, {S("displayName"), S("김 A&B")}},
                             {{S("userImageFile"), path, QString()}}, answer, [&](qint64 done, qint64 total) {
                               lastDone = done;
                               lastTotal = total;
                               return true;
                             });
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(answer, S("<RETCODE>100</RETCODE>"));
  EXPECT_GT(lastTotal, 200000);
  EXPECT_EQ(lastDone, lastTotal);
  ASSERT_EQ(page.Requests().size(), 1);
  const auto& req = page.Requests().at(0);
  EXPECT_TRUE(req.head.contains("multipart/form-data; boundary="));
  EXPECT_TRUE(req.body.contains("name=\"displayName\"\r\n\r\n" + S("김 A&B").toUtf8() + "\r\n"));
  EXPECT_TRUE(req.body.contains("name=\"userImageFile\"; filename=\"photo.png\"\r\nContent-Type: image/png"));
  EXPECT_TRUE(req.body.contains(QByteArray(200000, 'P')));

  // Cancelled from the progress callback: reported as cancelled, not as an answer.
  const auto cancelled = http.Upload(Base(page) + S("/save"), {}, {{S("f"), path, S("image/png")}}, answer,
                                     [](qint64, qint64) { return false; });
  EXPECT_FALSE(cancelled.ok);
  EXPECT_TRUE(cancelled.cancelled);
  // A file that is not there fails before anything is sent.
  const int before = int(page.Requests().size());
  EXPECT_FALSE(http.Upload(Base(page) + S("/save"), {}, {{S("f"), dir.filePath(S("none")), QString()}}, answer).ok);
  EXPECT_EQ(page.Requests().size(), before);
}

TEST(HttpFiles, DownloadLeavesAFileOnlyWhenItCameWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath(S("file.bin"));
  CannedHttpServer page;
  HttpClient http;
  http.Settings().proxyType = 0;

  page.Queue(CannedHttpServer::Reply{404, QByteArray("not here")});
  EXPECT_FALSE(http.Download(Base(page) + S("/f"), path).ok);
  EXPECT_FALSE(QFile::exists(path));

  page.Queue(QByteArray(5000, 'D'));
  EXPECT_FALSE(http.Download(Base(page) + S("/f"), path, {}, 4000).ok);  // over the cap
  EXPECT_FALSE(QFile::exists(path));

  page.Queue(QByteArray(300000, 'D'));
  const auto cancelled = http.Download(Base(page) + S("/f"), path, [](qint64 done, qint64) { return done == 0; });
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_FALSE(QFile::exists(path));

  page.Queue(QByteArray(300000, 'D'));
  qint64 seen = 0;
  const auto r = http.Download(Base(page) + S("/f"), path, [&](qint64 done, qint64) {
    seen = done;
    return true;
  });
  ASSERT_TRUE(r.ok) << r.errorText.toStdString();
  QFile got(path);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(got.readAll(), QByteArray(300000, 'D'));
  EXPECT_EQ(seen, 300000);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{S("file.bin")});  // no temporary left
}

}  // namespace
