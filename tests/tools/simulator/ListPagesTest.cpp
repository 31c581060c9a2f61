// hvsim's favorites lists, media list, the tabs switch of the login answer and the request log
// of multipart bodies.
#include "tests/tools/simulator/HvsimProcess.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// Returns the text between the first `<tag>` and the next `</tag>`, matched lazily. There is no
// DotMatchesEverythingOption, so a value that spans a line break does not match. An absent tag
// gives an empty string, because `captured(1)` of a failed match is empty.
QString Tag(const QByteArray& body, const char* tag) {
  const QRegularExpression re(S("<%1>(.*?)</%1>").arg(S(tag)));
  return re.match(QString::fromUtf8(body)).captured(1);
}

// Posts the external-user sign-in form and returns the raw answer. The tests then read tags such
// as ENCURID, PALLIDOR and CONFIG_AGENT out of it with Tag.
QByteArray SignIn(const HvsimProcess& sim) {
  return sim.Call("POST", S("/AuthWeb/agent/external_user_login"), "externalUserId=ext").body;
}

TEST(ListPages, AllTabsSwitchAndTheDemoDefault) {
  {
    // This process lives only inside the block, so it is shut down at the closing brace before the
    // `--demo` process below starts.
    HvsimProcess sim;
    ASSERT_TRUE(sim.Ok());
    QByteArray a = SignIn(sim);
    EXPECT_EQ(Tag(a, "PALLIDOR"), S("0"));
    EXPECT_EQ(Tag(a, "CONFIG_AGENT"), S("3"));
    // A config change only shows in answers given after it, so the test signs in again to see the
    // switch flip both tags, from 0/3 to 1/122.
    sim.Config(R"({"all_tabs":true})");
    a = SignIn(sim);
    EXPECT_EQ(Tag(a, "PALLIDOR"), S("1"));
    EXPECT_EQ(Tag(a, "CONFIG_AGENT"), S("122"));
  }
  HvsimProcess demo({S("--demo")});
  ASSERT_TRUE(demo.Ok());
  QByteArray a = SignIn(demo);
  EXPECT_EQ(Tag(a, "PALLIDOR"), S("1"));
  EXPECT_EQ(Tag(a, "CONFIG_AGENT"), S("122"));
  // `--demo` only sets the starting value; a runtime config can still turn the tabs off again.
  demo.Config(R"({"all_tabs":false})");
  EXPECT_EQ(Tag(SignIn(demo), "PALLIDOR"), S("0"));
}

TEST(ListPages, ListAddressesEndInTheirPlaceholdersAndAnswer) {
  HvsimProcess sim;
  ASSERT_TRUE(sim.Ok());
  const QByteArray a = SignIn(sim);
  const QByteArray token = Tag(a, "ENCURID").toUtf8();
  // Each case gives the login tag that holds a list address, the placeholder that address must end
  // with, and the JSON array the list page fills.
  struct Case { const char* key; const char* placeholder; const char* section; };
  const Case cases[] = {
      {"URL_FAVORITE", "{agentId}", "favorites"},          {"URL_FILEBOX", "{agentId}", "favoriteFiles"},
      {"URL_SHORTMSG", "{agentId}", "shortMessages"},      {"URL_MOBILE_SHORTMSG", "{agentId}", "shortMessages"},
      {"URL_MOBILE_CAM_SHORTMSG", "{agentId}", "shortMessages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const QString url = Tag(a, c.key);
    ASSERT_TRUE(url.endsWith(S(c.placeholder)));
    // Chopping `qstrlen("{agentId}")`, which is 9 characters, leaves the address ending just
    // before the placeholder. QUrl::path then drops scheme and host, because Call takes a path and
    // appends the token in its place.
    const QString path = QUrl(url.chopped(int(qstrlen(c.placeholder)))).path();
    // A known token answers retcode 100 with exactly two entries in the case's section.
    QJsonObject o = QJsonDocument::fromJson(sim.Call("GET", path + QString::fromUtf8(token)).body).object();
    EXPECT_EQ(o.value(S("retcode")).toString(), S("100"));
    EXPECT_EQ(o.value(S(c.section)).toArray().size(), 2);
    // Any agent id that is not a handed-out token is refused with retcode 9999.
    o = QJsonDocument::fromJson(sim.Call("GET", path + S("unknown")).body).object();
    EXPECT_EQ(o.value(S("retcode")).toString(), S("9999"));
  }
  // The save addresses are only checked to be present in the login answer; none of them is called
  // here.
  for (const char* key : {"URL_FAVORITE_SAVE", "URL_MOBILE_SHORTMSG_SAVE", "URL_MOBILE_CAM_SHORTMSG_SAVE"})
    EXPECT_FALSE(Tag(a, key).isEmpty()) << key;

  // The media address ends with the four-character `{id}`, which is chopped and replaced by a
  // reservation id. The agent token then goes in the posted form rather than the path.
  const QString media = Tag(a, "URL_MEDIA_VIEWER_DOWN");
  ASSERT_TRUE(media.endsWith(S("{id}")));
  const QJsonObject m = QJsonDocument::fromJson(
                            sim.Call("POST", QUrl(media.chopped(4)).path() + S("R1001"), "agentId=" + token + "&supportRequestType=2").body)
                            .object();
  EXPECT_EQ(m.value(S("retcode")).toString(), S("100"));
  EXPECT_TRUE(m.value(S("url")).toString().endsWith(S("/media/R1001/")));
  EXPECT_EQ(m.value(S("list")).toArray().size(), 6);  // the simulator's mobile reservation
  // An id with no reservation behind it answers retcode 9999, like the lists above.
  const QJsonObject unknown = QJsonDocument::fromJson(
      sim.Call("POST", QUrl(media.chopped(4)).path() + S("R42"), "agentId=" + token + "&supportRequestType=2").body).object();
  EXPECT_EQ(unknown.value(S("retcode")).toString(), S("9999"));
}

// Sends one multipart POST with two text parts and a 3000-byte file part. The request log must
// then show the text parts as form pairs and the file only as metadata.
TEST(ListPages, RequestLogDecodesMultipartBodies) {
  HvsimProcess sim;
  ASSERT_TRUE(sim.Ok());
  const QByteArray token = Tag(SignIn(sim), "ENCURID").toUtf8();
  CURL* c = curl_easy_init();
  const QByteArray url = (sim.Base() + S("/AuthWeb/FavoriteSave.aspx")).toUtf8();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  // An empty proxy string makes libcurl use no proxy at all, so proxy variables in the environment
  // cannot reroute the loopback request.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_mime* mime = curl_mime_init(c);
  curl_mimepart* p = curl_mime_addpart(mime);
  curl_mime_name(p, "agentId");
  curl_mime_data(p, token.constData(), size_t(token.size()));
  p = curl_mime_addpart(mime);
  curl_mime_name(p, "name");
  // CURL_ZERO_TERMINATED makes curl take the length with strlen. The value mixes non-ASCII UTF-8
  // with `&`, so the log must decode it as a raw part, not as URL-encoded text.
  curl_mime_data(p, "고객 & guide", CURL_ZERO_TERMINATED);
  p = curl_mime_addpart(mime);
  curl_mime_name(p, "userImageFile");
  const QByteArray bytes(3000, 'Z');
  curl_mime_data(p, bytes.constData(), size_t(bytes.size()));
  curl_mime_filename(p, "face.png");
  curl_mime_type(p, "image/png");
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
  QByteArray answer;
  // The unary `+` turns the captureless lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. Returning `s * n` tells curl every byte was taken, so the transfer
  // does not abort.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
    static_cast<QByteArray*>(u)->append(d, qsizetype(s * n));
    return s * n;
  });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  ASSERT_EQ(curl_easy_perform(c), CURLE_OK);
  curl_easy_cleanup(c);
  // The mime structure is freed only after the easy handle that posted it has been cleaned up.
  curl_mime_free(mime);
  EXPECT_EQ(QJsonDocument::fromJson(answer).object().value(S("retcode")).toString(), S("100"));

  // The log is ordered, so its last entry is the POST just made.
  const QJsonObject rec = sim.Requests().last().toObject();
  const QJsonArray form = rec.value(S("form")).toArray();
  // Only agentId and name are in `form`; the file part is left out of it and goes to `files`
  // instead.
  ASSERT_EQ(form.size(), 2);
  // Each form entry is a `[name, value]` array, so index 1 of entry 1 is the value of `name`.
  EXPECT_EQ(form.at(1).toArray().at(1).toString(), S("고객 & guide"));
  const QJsonArray files = rec.value(S("files")).toArray();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files.at(0).toObject().value(S("name")).toString(), S("userImageFile"));
  EXPECT_EQ(files.at(0).toObject().value(S("filename")).toString(), S("face.png"));
  EXPECT_EQ(files.at(0).toObject().value(S("contentType")).toString(), S("image/png"));
  // `size` counts the file part's bytes, here the 3000 written above.
  EXPECT_EQ(files.at(0).toObject().value(S("size")).toInt(), 3000);
}

}  // namespace
