/*
 * Checks how report data answers are parsed and how request bodies are built. ParseReportData
 * reads single fields by tag in any case but takes category lists only from exact lower-case
 * repeated tags. CategoryPaths joins each category with its chain of parents, and FetchBody and
 * SaveBody form-encode every value.
 */
#include "report/ReportData.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace hv::report;

TEST(ReportData, SingleTagsInAnyCaseRepeatedTagsExact) {
  const QByteArray answer =
      "<retcode> 100 </retcode><reportid>RP-1</reportid><CLIENTNAME>Lee &amp; Park</CLIENTNAME>"
      "<CONTENT>a&amp;lt;b&#xD;&lt;c&gt;&quot;</CONTENT>"
      "<id>1</id><name>A/B</name><parentId>0</parentId><ID>2</ID><NAME>x</NAME><id>3</id><name>C</name><parentId>1</parentId>";
  const ReportData d = ParseReportData(answer);
  EXPECT_EQ(d.retCode, QStringLiteral("100"));
  EXPECT_EQ(d.reportId, QStringLiteral("RP-1"));
  EXPECT_EQ(d.clientName, QStringLiteral("Lee &amp; Park"));  // only CONTENT is decoded
  EXPECT_EQ(d.content, QStringLiteral("a<b\r<c>\""));  // "&amp;" goes first, so "&amp;lt;" ends as "<"
  ASSERT_EQ(d.categories.size(), 2);
  // A slash in a name becomes a comma, so it cannot pass for a separator in a category path.
  EXPECT_EQ(d.categories[0].name, QStringLiteral("A,B"));
  EXPECT_EQ(d.categories[1].id, QStringLiteral("3"));
  EXPECT_EQ(d.categories[1].parentId, QStringLiteral("1"));
}

TEST(ReportData, MissingOrOversizedFieldsDoNotBreakTheParse) {
  EXPECT_TRUE(ParseReportData("").retCode.isEmpty());
  const ReportData noParents = ParseReportData("<id>1</id><name>A</name><name>B</name>");
  ASSERT_EQ(noParents.categories.size(), 2);
  // Categories are counted by name. A missing parentId becomes the text "null", and the second
  // name has no id at all.
  EXPECT_EQ(noParents.categories[1].parentId, QStringLiteral("null"));
  EXPECT_TRUE(noParents.categories[1].id.isEmpty());
  const QByteArray big = "<CLIENTNAME>" + QByteArray(100000, 'n') + "</CLIENTNAME>";
  // The 100000-character value is cut to kMaxValueUnits.
  EXPECT_EQ(ParseReportData(big).clientName.size(), kMaxValueUnits);
  QByteArray many;
  for (int i = 0; i < kMaxCategories + 10; ++i) many += "<name>n</name>";
  // Names beyond kMaxCategories are dropped.
  EXPECT_EQ(ParseReportData(many).categories.size(), kMaxCategories);
}

TEST(ReportData, PathsWalkParentsAndEndOnCycles) {
  const QList<Category> cats = {
      {u"1"_s, u"A"_s, u"0"_s},  {u"2"_s, u"B"_s, u"1"_s},  {u"3"_s, u"C"_s, u"2"_s},   // A/B/C
      {u"4"_s, u"Orphan"_s, u"99"_s},                                 // unknown parent: a root
      {u"5"_s, u"Self"_s, u"5"_s},                                    // self-parent
      {u"6"_s, u"X"_s, u"7"_s},  {u"7"_s, u"Y"_s, u"6"_s},                     // a cycle
      {u"8"_s, u"N"_s, u"null"_s},
  };
  // Categories with an unknown parent or "null" as parent are roots, a self-parent stops at
  // itself, and the walk ends when an id repeats, so 6 and 7 give Y/X and X/Y.
  EXPECT_EQ(CategoryPaths(cats), (QStringList{u"A"_s, u"A/B"_s, u"A/B/C"_s, u"Orphan"_s, u"Self"_s, u"Y/X"_s, u"X/Y"_s, u"N"_s}));
}

TEST(ReportData, BodiesEncodeEveryValue) {
  // A space becomes +, while & and = are encoded as %26 and %3d in lower-case hex.
  EXPECT_EQ(FetchBody(QStringLiteral("G 1&x"), QStringLiteral("R=1")), QStringLiteral("guid=G+1%26x&roomId=R%3d1"));
  const QString body = SaveBody({u"RP-1"_s, u"Lee & Park"_s, u"+82 10"_s, u"a=b@c"_s, u"21"_s, u"Install"_s, u"50%&+1\r\nline"_s});
  // @ stays as it is, and the CR LF in the content is passed through unencoded.
  EXPECT_EQ(body, QStringLiteral("reportId=RP-1&clientName=Lee+%26+Park&clientTel=%2b82+10&clientEmail=a%3db@c"
                                 "&counselSectionId=21&counselSectionName=Install&content=50%25%26%2b1\r\nline"));
  const SaveAnswer a = ParseSaveAnswer("<RETCODE>113</RETCODE><message>reportId unknown</message>");
  EXPECT_EQ(a.retCode, QStringLiteral("113"));
  EXPECT_EQ(a.message, QStringLiteral("reportId unknown"));
}
