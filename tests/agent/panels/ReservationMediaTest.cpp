/*
 * Tests the helpers that turn a server's media answer into files in a reservation folder.
 * IsPlainName limits names to a narrow character set and length. ReservationFolder and
 * MediaFilePath join only plain names onto a base path. MediaDownloadUrl builds a file URL and
 * decides whether the agent token goes with it. ParseMediaAnswer reads the JSON list, and
 * FullSizeName and IsOpenableMedia decide what may be opened.
 */
#include "agent/panels/ReservationMedia.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hv::reservation;

TEST(ReservationMedia, OnlyPlainNamesBecomeFiles) {
  for (const char* good : {"shot_01.jpg", "R1001", "clip-2.mp4.png", ".profile"})
    EXPECT_TRUE(IsPlainName(QString::fromUtf8(good))) << good;
  // Refused are empty or dot-only names, any "..", either slash, a colon, whitespace, non-ASCII
  // letters and percent signs; even "a..b" fails.
  for (const char* bad : {"", ".", "..", "a..b", "../x", "..\\x", "a/b", "a\\b", "C:x", "a b", "x\n", "사진.jpg",
                          "%2e%2e", "a\tb"})
    EXPECT_FALSE(IsPlainName(QString::fromUtf8(bad))) << bad;
  // A name of 129 characters is refused, so there is a length limit below that.
  EXPECT_FALSE(IsPlainName(QString(129, QLatin1Char('a'))));
}

TEST(ReservationMedia, PathsStayInsideTheReservationFolder) {
  QTemporaryDir base;
  const QString folder = ReservationFolder(base.path(), QStringLiteral("R1001"));
  EXPECT_EQ(folder, QDir::cleanPath(base.path() + QStringLiteral("/R1001")));
  EXPECT_EQ(MediaFilePath(folder, QStringLiteral("shot_01.jpg")), folder + QStringLiteral("/shot_01.jpg"));
  // Ids that would climb out of the base or replace it, and an empty id, give an empty string
  // instead of a path.
  for (const char* id : {"..", "../R1", "R1/../..", "/etc", ""})
    EXPECT_TRUE(ReservationFolder(base.path(), QString::fromUtf8(id)).isEmpty()) << id;
  EXPECT_TRUE(MediaFilePath(folder, QStringLiteral("../R1002/x.jpg")).isEmpty());
  EXPECT_TRUE(MediaFilePath(QString(), QStringLiteral("x.jpg")).isEmpty());
}

TEST(ReservationMedia, TheTokenGoesOnlyToTheServicesOwnSchemeAndHost) {
  const QString page = QStringLiteral("http://svc.example:8080/AuthWeb/MediaViewerDown.aspx/{id}");
  const QString token = QStringLiteral("ab+c/=");
  // The token goes only to a base whose scheme and host match the page's, with host case and port
  // ignored. HTTPS or another host still gets a URL but no token, while other schemes, a base
  // carrying a query and an empty base are refused.
  struct Case {
    const char* base;
    bool token;
    bool refused;
  } cases[] = {
      {"http://svc.example:8080/AuthWeb/media/R1/", true, false},
      {"http://SVC.example:9090/files", true, false},  // the same host on another port
      {"https://svc.example:8080/AuthWeb/media/R1/", false, false},
      {"http://evil.example/collect/", false, false},
      {"http://svc.example.evil.test/", false, false},
      {"file:///etc/", false, true},
      {"javascript:alert(1)", false, true},
      {"http://svc.example:8080/media/?x=1", false, true},
      {"", false, true},
  };
  for (const Case& c : cases) {
    const QString url = MediaDownloadUrl(QString::fromUtf8(c.base), QStringLiteral("shot_01.jpg"), token, page);
    SCOPED_TRACE(c.base);
    EXPECT_EQ(url.isEmpty(), c.refused) << qPrintable(url);
    if (c.refused) continue;
    EXPECT_TRUE(url.contains(QStringLiteral("/shot_01.jpg?"))) << qPrintable(url);
    // The token is percent-encoded into agentId, so "ab+c/=" appears as "ab%2Bc%2F%3D".
    EXPECT_EQ(url.contains(QStringLiteral("agentId=ab%2Bc%2F%3D")), c.token) << qPrintable(url);
    EXPECT_TRUE(url.endsWith(QStringLiteral("supportRequestType=2"))) << qPrintable(url);
  }
  EXPECT_TRUE(MediaDownloadUrl(QStringLiteral("http://svc.example/"), QStringLiteral("../x"), token, page).isEmpty());
}

TEST(ReservationMedia, MediaAnswers) {
  const QString six = QStringLiteral(
      R"({"retcode":"100","url":"http://h/m/","extension":"png","list":[{"name":"f","fileType":0},)"
      R"({"name":"b","fileType":1},{"name":"e","fileType":"0"},{"name":"a","fileType":0},{"name":"d","fileType":0},)"
      R"({"name":"c","fileType":0}]})");
  // Server order is kept and the list is cut at five, so "c" is dropped. Each name gets a dot plus
  // the extension ("f" becomes "f.png"), and e's fileType given as the string "0" is accepted.
  MediaAnswer a = ParseMediaAnswer(six);
  ASSERT_TRUE(a.parsed);
  EXPECT_FALSE(a.refused);
  ASSERT_EQ(a.list.size(), 5);  // only the first five are fetched
  EXPECT_EQ(a.list.at(0).name, QStringLiteral("f.png"));
  EXPECT_EQ(a.list.at(1).fileType, 1);
  EXPECT_EQ(a.list.at(4).name, QStringLiteral("d.png"));
  EXPECT_EQ(a.url, QStringLiteral("http://h/m/"));

  // No retcode: the files are still fetched. An empty or other retcode: none.
  a = ParseMediaAnswer(QStringLiteral(R"({"extension":"png","list":[{"name":"x","fileType":0}]})"));
  EXPECT_FALSE(a.refused);
  EXPECT_EQ(a.list.size(), 1);
  EXPECT_TRUE(ParseMediaAnswer(QStringLiteral(R"({"retcode":"","list":[]})")).refused);
  EXPECT_TRUE(ParseMediaAnswer(QStringLiteral(R"({"retcode":101})")).refused);

  // Answers that are no JSON object, and lists that end early or carry names that are not plain.
  for (const char* broken : {"", "<RETCODE>100</RETCODE>", "[1,2]", "{\"list\":", "{}}"})
    EXPECT_FALSE(ParseMediaAnswer(QString::fromUtf8(broken)).parsed) << broken;
  a = ParseMediaAnswer(QStringLiteral(
      R"({"extension":"png","list":[{"name":"../../.bashrc","fileType":0},{"name":"ok","fileType":0},)"
      R"({"name":"stop"},{"name":"after","fileType":0}]})"));
  // The path-like name is skipped and counted, and "stop" has no fileType, so reading ends there
  // and "after" is never taken: one file, skipped 1.
  ASSERT_EQ(a.list.size(), 1);
  EXPECT_EQ(a.list.at(0).name, QStringLiteral("ok.png"));
  EXPECT_EQ(a.skipped, 1);
  // An extension that is not plain leaves no usable name, so no file is listed.
  a = ParseMediaAnswer(QStringLiteral(R"({"extension":"/../x","list":[{"name":"a","fileType":0}]})"));
  EXPECT_TRUE(a.list.isEmpty());
  a = ParseMediaAnswer(QStringLiteral(R"({"extension":"png","list":"not a list"})"));
  EXPECT_TRUE(a.parsed);
  EXPECT_TRUE(a.list.isEmpty());
}

TEST(ReservationMedia, OnlyPicturesAndVideosAreOpened) {
  // Only a name ending in a dot plus the given extension, with something before it, maps to a
  // full-size name.
  EXPECT_EQ(FullSizeName(QStringLiteral("shot.jpg.png"), QStringLiteral("png")), QStringLiteral("shot.jpg"));
  EXPECT_TRUE(FullSizeName(QStringLiteral("shot.jpg"), QStringLiteral("png")).isEmpty());
  EXPECT_TRUE(FullSizeName(QStringLiteral(".png"), QStringLiteral("png")).isEmpty());
  for (const char* yes : {"a.jpg", "b.JPEG", "c.png", "d.mp4", "e.mov", "f.webm"})
    EXPECT_TRUE(IsOpenableMedia(QString::fromUtf8(yes))) << yes;
  // Only the last extension counts, so "a.jpg.exe" fails, a bare "jpg" has none, and a name with a
  // path part fails even with a media extension.
  for (const char* no : {"setup.exe", "run.sh", "x.desktop", "page.html", "doc.pdf", "jpg", "a.jpg.exe", "../a.jpg"})
    EXPECT_FALSE(IsOpenableMedia(QString::fromUtf8(no))) << no;
}
