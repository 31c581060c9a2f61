// What the history page reads and sends: bodies and the export address with every value
// encoded, list answers read record by record, the detail's labels, the transcript text.
#include "agent/panels/HistoryData.h"
#include "common/TagReader.h"

#include <gtest/gtest.h>

namespace {

using namespace hv::panels;

// Converts a UTF-8 literal to QString.
QString S(const char* s) { return QString::fromUtf8(s); }

TEST(HistoryData, BodiesAndExportAddressEncodeEveryValue) {
  const QDate from(2026, 1, 5), to(2026, 12, 12);
  // An agent ID holding the characters that would end or change a field.
  const QString id = S("a+b=c&d%e f");
  // Dates are written as yyyyMMdd, and the list body ends with pageSize=0. The ID "a+b=c&d%e f"
  // becomes a%2bb%3dc%26d%25e+f: each of + = & % turns into its hex escape and the space into +.
  EXPECT_EQ(HistoryListBody(id, from, to), S("agentId=a%2bb%3dc%26d%25e+f&fromDt=20260105&toDt=20261212&pageSize=0"));
  // The session ID is encoded as well, so its & and = cannot start or split a field.
  EXPECT_EQ(HistoryViewBody(S("A1"), S("S&1=2")), S("agentId=A1&sessionId=S%261%3d2"));
  EXPECT_EQ(HistoryExcelAddress(S("http://h/HistoryExcel.aspx"), id, from, to),
            S("http://h/HistoryExcel.aspx?agentId=a%2bb%3dc%26d%25e+f&fromDt=20260105&toDt=20261212"));
  // A base that already carries a query keeps it.
  EXPECT_EQ(HistoryExcelAddress(S("http://h/x.aspx?lang=en"), S("A"), from, from),
            S("http://h/x.aspx?lang=en&agentId=A&fromDt=20260105&toDt=20260105"));
  // The year is zero-padded to four digits, so 987 gives 0987.
  EXPECT_EQ(HistoryDate(QDate(987, 3, 4)), S("09870304"));
}

// Types 4 and 6 are the only cases that put IDS_MOBILE_MODEL ninth. Types 5, 7 and -1 get the same
// image and label as type 0, and type 3 gets image 0.
TEST(HistoryData, ImagesAndNinthLabelBySupportType) {
  const struct {
    int type, image;
    const char* ninth;
  } cases[] = {{0, 2086, "IDS_CUSTOMER_PC_NAME"}, {1, 2053, "IDS_CUSTOMER_PC_NAME"}, {2, 2051, "IDS_CUSTOMER_PC_NAME"},
               {3, 0, "IDS_CUSTOMER_PC_NAME"},    {4, 2052, "IDS_MOBILE_MODEL"},     {5, 2086, "IDS_CUSTOMER_PC_NAME"},
               {6, 2050, "IDS_MOBILE_MODEL"},     {7, 2086, "IDS_CUSTOMER_PC_NAME"}, {-1, 2086, "IDS_CUSTOMER_PC_NAME"}};
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryImage(c.type), c.image) << c.type;
    const QStringList labels = DetailLabelKeys(c.type);
    ASSERT_EQ(labels.size(), kDetailLines);
    EXPECT_EQ(labels[8], QLatin1String(c.ninth)) << c.type;
    // The third label is the literal "OS TYPE" for every type, not a resource key.
    EXPECT_EQ(labels[2], S("OS TYPE"));
  }
}

TEST(HistoryData, ListIsReadRecordByRecordAndTypeZeroDoesNotEndIt) {
  // FULLLISTSIZE says 4 and four records follow.
  const QString answer = S(
      "<RETCODE>100</RETCODE><FULLLISTSIZE>4</FULLLISTSIZE><PAGESIZE>0</PAGESIZE>"
      "<supportType>1</supportType><connectDt>d1</connectDt><supportTerm>t1</supportTerm><sessionId>s1</sessionId>"
      "<clientName>Kim &amp; Lee</clientName><clientTel>010-1</clientTel>"
      "<supportType>0</supportType><connectDt>d0</connectDt><supportTerm>t0</supportTerm><sessionId>s0</sessionId>"
      // a row without its support term: the rows after it stay whole
      "<supportType>4</supportType><connectDt>d4</connectDt><sessionId>s4</sessionId>"
      "<supportType>6</supportType><connectDt>d6</connectDt><supportTerm>t6</supportTerm><sessionId>s6</sessionId>");
  // Fields are matched within their record, so the third record's missing supportTerm leaves it
  // empty rather than pulling the fourth record's term forward. A type of 0 is read as an ordinary
  // row and does not end the list.
  const QList<HistoryRow> rows = ParseHistoryList(answer);
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].type, 1);
  // Entity text in a value is decoded, so "Kim &amp; Lee" reads as "Kim & Lee".
  EXPECT_EQ(rows[0].clientName, S("Kim & Lee"));
  EXPECT_EQ(rows[1].type, 0);
  EXPECT_EQ(rows[1].sessionId, S("s0"));
  EXPECT_EQ(rows[2].supportTerm, QString());
  EXPECT_EQ(rows[2].sessionId, S("s4"));
  EXPECT_EQ(rows[3].supportTerm, S("t6"));
  EXPECT_EQ(rows[3].sessionId, S("s6"));
  EXPECT_EQ(AnswerRetCode(answer), 100);

  // FULLLISTSIZE 0 is an empty range whatever follows; no RETCODE reads as 0 (not accepted).
  EXPECT_TRUE(ParseHistoryList(S("<FULLLISTSIZE>0</FULLLISTSIZE><supportType>1</supportType>")).isEmpty());
  EXPECT_EQ(AnswerRetCode(S("<FULLLISTSIZE>1</FULLLISTSIZE>")), 0);
}

TEST(HistoryData, DetailAndChatAnswers) {
  QString detail = S("<RETCODE>100</RETCODE>");
  // The detail is built from every tag in kDetailTags, in order, with values v0, v1 and so on,
  // which must come back at the same positions.
  for (int i = 0; i < kDetailLines; ++i) detail += S("<%1>v%2</%1>").arg(QLatin1String(kDetailTags[i])).arg(i);
  const HistoryDetail d = ParseHistoryDetail(detail);
  ASSERT_EQ(d.values.size(), kDetailLines);
  EXPECT_EQ(d.values[0], S("v0"));
  EXPECT_EQ(d.values[11], S("v11"));
  // When the tags are missing, the result is still kDetailLines long and every value is empty.
  EXPECT_EQ(ParseHistoryDetail(S("<RETCODE>100</RETCODE>")).values, QStringList(kDetailLines, QString()));

  // Each from tag starts a chat line. The second line has no to and gets an empty one, and closeDt
  // becomes end.
  const HistoryChat c = ParseHistoryChat(S(
      "<RETCODE>100</RETCODE><userFullname>Rep</userFullname><connectDt>a</connectDt><closeDt>b</closeDt>"
      "<from>A</from><to>B</to><message>one</message><from>B</from><message>two</message>"
      "<from>A</from><to>B</to><message>three</message>"));
  EXPECT_EQ(c.name, S("Rep"));
  EXPECT_EQ(c.end, S("b"));
  ASSERT_EQ(c.lines.size(), 3);
  EXPECT_EQ(c.lines[1].to, QString());
  EXPECT_EQ(c.lines[2].message, S("three"));
}

TEST(HistoryData, TranscriptOfThreeMessagesHasNineLinesWithMarkupKeptAsText) {
  const QList<ChatLine> chat = {{S("Rep"), S("C"), S("Hello")},
                                {S("Cust &lt;1&gt;"), S("R"), S("&lt;b&gt;bold?&lt;/b&gt; &amp;lt; &quot;q&quot;")},
                                {S("Rep"), S("C"), S("Bye")}};
  const QStringList lines = TranscriptLines(chat);
  // Each message gives three lines: the sender indented two spaces, the message indented six, and
  // a line holding a single space, each with a trailing space. Entities are decoded once, with
  // &amp; first, so "&amp;lt;" shows as "<".
  EXPECT_EQ(lines, (QStringList{S("  Rep "), S("      Hello "), S(" "), S("  Cust <1> "),
                                S("      <b>bold?</b> < \"q\" "), S(" "), S("  Rep "), S("      Bye "), S(" ")}));
  // A line break inside a message gives an indented line of its own; one in a sender does not.
  EXPECT_EQ(TranscriptLines({{S("A&#xD;B"), S(""), S("x&#xD;y")}}),
            (QStringList{S("  A B "), S("      x "), S("      y "), S(" ")}));
}

// &amp; is decoded before the named entities, so "&amp;lt;" ends as "<". &#xD; becomes a carriage
// return. Unknown, unterminated and upper-case forms such as &AMP; stay as they are, and empty
// input gives empty output.
TEST(HistoryData, EntitiesAreDecodedInTheServicesOrder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"&amp;lt;", "<"},        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
               {"a&#xD;b", "a\rb"},        {"& &x; &amp", "& &x; &amp"},
               {"&AMP;", "&AMP;"},             {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(hv::DecodeEntities(S(c.in)), S(c.out)) << c.in;
}

TEST(HistoryData, FilterFindsNameOrPhoneDigits) {
  // The row's fields are the type, the connect date, the support term, the session ID, the name
  // and the phone.
  const HistoryRow row{2, S("d"), S("t"), S("s"), S("Kim Minji"), S("010-2222-3333")};
  const struct {
    const char* filter;
    bool match;
  } cases[] = {{"", true},           {"  ", true},          {"minji", true},  {"KIM M", true},
               {"2222-33", true},     {"01022223333", true}, {"(010) 2222", true}, {"4444", false},
               {"Lee", false},        {"m1", false}};
  // A blank filter matches every row, and names match case-insensitively as substrings. Phone
  // filters compare digits only, so "(010) 2222" matches, while "m1" fails although the phone
  // contains a 1: a filter with letters is not cut down to its digits.
  for (const auto& c : cases) EXPECT_EQ(RowMatches(row, S(c.filter)), c.match) << c.filter;
  // A row without a phone is found by name only.
  EXPECT_FALSE(RowMatches(HistoryRow{1, {}, {}, {}, S("Park"), {}}, S("010")));
}

TEST(HistoryData, PresetsEndToday) {
  const QDate today(2026, 3, 1);
  // Preset 0 is today alone, 1 starts 7 days back, and 2 starts 30 days back. From 2026-03-01, 30
  // days back passes the 28 days of February and lands on 2026-01-30.
  EXPECT_EQ(PresetFrom(0, today), today);
  EXPECT_EQ(PresetFrom(1, today), QDate(2026, 2, 22));
  EXPECT_EQ(PresetFrom(2, today), QDate(2026, 1, 30));
}

}  // namespace
