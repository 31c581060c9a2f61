/*
 * Checks how a report command line made of <TAG>value</TAG> pairs is read. ArgValue finds a single
 * tag's value, ReadReportArgs fills the settings record and turns the numeric fields into
 * integers, and GuidKey turns a guid into a key.
 */
#include "report/ReportArgs.h"

#include <gtest/gtest.h>

using hv::report::ArgValue;
using hv::report::GuidKey;
using hv::report::ReadReportArgs;

TEST(ReportArgs, ReadsTagsInAnyCaseTrimmedWithTheirValueCaseKept) {
  const auto a = ReadReportArgs(QStringLiteral(
      "<UrlPage>http://h:1/AuthWeb/Report.aspx</urlpage><SAVEPAGE>http://h/S</SAVEPAGE><guid>  G1  </guid>"
      "<ROOMID>Room-7</ROOMID><VIEWFLAG>2</VIEWFLAG><APPCLOSE>1</APPCLOSE><TOPMOST>1</TOPMOST>"
      "<RECT_LEFT>-100</RECT_LEFT><RECT_WIDTH>640x</RECT_WIDTH><FRAMEHWND>123456</FRAMEHWND>"));
  // Tag names match in any case, including a mixed-case opening tag with a lower-case closing tag,
  // while the values keep their own case.
  EXPECT_EQ(a.urlPage, QStringLiteral("http://h:1/AuthWeb/Report.aspx"));
  EXPECT_EQ(a.guid, QStringLiteral("G1"));
  EXPECT_EQ(a.roomId, QStringLiteral("Room-7"));
  EXPECT_EQ(a.viewFlag, 2);
  EXPECT_EQ(a.appClose, 1);
  EXPECT_EQ(a.topMost, 1);
  EXPECT_EQ(a.rectLeft, -100);
  // "640x" gives 640, so a number is read from its leading digits; RECT_HEIGHT is missing and
  // gives 0.
  EXPECT_EQ(a.rectWidth, 640);
  EXPECT_EQ(a.rectHeight, 0);
  EXPECT_EQ(a.frameHwnd, 123456u);
}

TEST(ReportArgs, BrokenTagsGiveEmptyValues) {
  struct Case {
    const char* line;
    const char* key;
    const char* want;
  } cases[] = {
      {"<GUID>a</GUID><GUID>b</GUID>", "GUID", "a"},             // the first one counts
      {"<GUID>a<x></GUID>tail</GUID>", "GUID", "a<x>"},          // ends at the first closing tag
      {"<GUID>never closed", "GUID", ""},
      {"</GUID>x<GUID>", "GUID", ""},
      {"<ROOMID>r</ROOMID>", "GUID", ""},
      {"\u00df\u00df<GUID>x</GUID>", "GUID", "x"},  // a character whose upper case is longer shifts nothing
      {"<GUID> </GUID>", "GUID", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ArgValue(QString::fromUtf8(c.line), QLatin1String(c.key)), QString::fromUtf8(c.want)) << c.line;
  // A negative handle gives 0, and one above the 32-bit signed range is held at 2147483647.
  EXPECT_EQ(ReadReportArgs(QStringLiteral("<FRAMEHWND>-5</FRAMEHWND>")).frameHwnd, 0u);
  EXPECT_EQ(ReadReportArgs(QStringLiteral("<FRAMEHWND>99999999999</FRAMEHWND>")).frameHwnd, 2147483647u);
}

TEST(ReportArgs, HugeLineIsCutNotTrusted) {
  // The value is 400000 characters long, which puts its closing tag and every later tag beyond the
  // cut.
  const QString line = QStringLiteral("<GUID>") + QString(400000, QLatin1Char('x')) + QStringLiteral("</GUID><ROOMID>r</ROOMID>");
  const auto a = ReadReportArgs(line);
  EXPECT_TRUE(a.guid.isEmpty());  // its closing tag lies beyond the cut
  EXPECT_TRUE(a.roomId.isEmpty());
}

TEST(ReportArgs, GuidKeyTakesOnlyTheBracedFormAsItIs) {
  // The braced form is kept as it is, with its hex digits upper-cased.
  EXPECT_EQ(GuidKey(QStringLiteral("{0a1b2c3d-0000-1111-2222-333344445555}")),
            QStringLiteral("{0A1B2C3D-0000-1111-2222-333344445555}"));
  for (const char* g : {"G1", "../../etc/passwd", "{0a1b2c3d-0000-1111-2222-33334444555}", "{0a1b2c3d_0000-1111-2222-333344445555}"}) {
    const QString key = GuidKey(QString::fromUtf8(g));
    // Every other form, including a path and near-misses of the braced form, becomes a
    // 33-character key that starts with H and contains no slash.
    EXPECT_EQ(key.size(), 33) << g;
    EXPECT_TRUE(key.startsWith(QLatin1Char('H')) && !key.contains(QLatin1Char('/'))) << g;
  }
  // Different inputs give different keys.
  EXPECT_NE(GuidKey(QStringLiteral("G1")), GuidKey(QStringLiteral("G2")));
  EXPECT_TRUE(GuidKey(QString()).isEmpty());
}
