/*
 * Checks the parsers for the waiting-customer list and for a single request's detail, along with
 * the text and time helpers the list relies on. Rec builds one customer record from tags and
 * leaves out any tag given as null. List wraps records in a RESULT element with a return code, so
 * each case can feed the parser an answer that is partial, broken or refused. Names reduces a
 * parsed list to its client names for comparison.
 */
#include "agent/panels/SupportRequestList.h"

#include <gtest/gtest.h>

using namespace hv::waiting;

namespace {

// A null value leaves that tag out, which is how the tests model a record that lacks a field.
QString Rec(const char* type, const char* guid, const char* name, const char* tel = "010-1", const char* created = "2024-05-02 10:00",
            const char* waited = "01:00") {
  QString r;
  const auto t = [&r](const char* tag, const char* v) {
    if (v) r += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), QString::fromUtf8(v));
  };
  t("supportType", type);
  t("guid", guid);
  t("clientName", name);
  t("clientTel", tel);
  t("createdDt", created);
  t("waitedDt", waited);
  return r;
}

// The default code 100 gives status Ok in these tests, while 9999 gives Refused.
QString List(const QString& records, int code = 100) {
  return QStringLiteral("<RESULT><RETCODE>%1</RETCODE>%2</RESULT>").arg(code).arg(records);
}

QStringList Names(const SupportRequestList& l) {
  QStringList n;
  for (const auto& r : l.rows) n << r.clientName;
  return n;
}

}  // namespace

// A customer whose record lacks a tag keeps his own values and every later customer keeps
// theirs: reading each tag into its own array would give Park's telephone to Lee.
TEST(SupportRequestList, ARecordWithoutATagShiftsNothing) {
  // Only the first record lacks the tag, and the later records must still keep their own guid,
  // telephone and type.
  const SupportRequestList l =
      ParseSupportRequestList(List(Rec("2", "G1", "Lee", nullptr) + Rec("4", "G2", "Park", "010-2222") + Rec("6", "G3", "Choi", "010-3333")));
  ASSERT_EQ(l.status, SupportRequestList::Ok);
  ASSERT_EQ(l.rows.size(), 3);
  EXPECT_EQ(l.rows[0].clientTel, QString());
  EXPECT_EQ(l.rows[1].guid, QStringLiteral("G2"));
  EXPECT_EQ(l.rows[1].clientTel, QStringLiteral("010-2222"));
  EXPECT_EQ(l.rows[2].clientTel, QStringLiteral("010-3333"));
  EXPECT_EQ(l.rows[2].supportType, 6);
}

TEST(SupportRequestList, RowsSkippedAndEndedAndRefusals) {
  struct Case {
    const char* what;
    QString answer;
    SupportRequestList::Status status;
    QStringList names;
    int skipped;
  };
  // skipped counts only records dropped for a missing or blank guid; records after a type that
  // ends the list are not counted.
  const Case cases[] = {
      {"no customers", List(QString()), SupportRequestList::Ok, {}, 0},
      {"a record without its guid is skipped", List(Rec("2", "G1", "A") + Rec("4", nullptr, "B") + Rec("1", "G3", "C")),
       SupportRequestList::Ok, {QStringLiteral("A"), QStringLiteral("C")}, 1},
      {"an empty guid counts as none", List(Rec("2", " ", "A") + Rec("4", "G2", "B")), SupportRequestList::Ok, {QStringLiteral("B")}, 1},
      {"support type 0 ends the list", List(Rec("2", "G1", "A") + Rec("4", "G2", "B") + Rec("0", "G3", "C") + Rec("1", "G4", "D")),
       SupportRequestList::Ok, {QStringLiteral("A"), QStringLiteral("B")}, 0},
      {"a support type that is no number ends it too", List(Rec("2", "G1", "A") + Rec("x", "G2", "B")), SupportRequestList::Ok,
       {QStringLiteral("A")}, 0},
      {"refused", List(Rec("2", "G1", "A"), 9999), SupportRequestList::Refused, {}, 0},
      {"no RESULT element", Rec("2", "G1", "A"), SupportRequestList::NoResult, {}, 0},
      {"not an answer at all", QStringLiteral("<html>Service Unavailable</html>"), SupportRequestList::NoResult, {}, 0},
      {"a record cut short keeps the ones before (its guid is unreadable)",
       List(Rec("2", "G1", "A") + QStringLiteral("<supportType>4</supportType><guid>G2<clientName>B</clientName>")),
       SupportRequestList::Ok, {QStringLiteral("A")}, 1},
      {"other tags, names that only begin like ours and markup in a value are text",
       List(QStringLiteral("<extra><guidance>x</guidance>") + Rec("2", "G1", "A<b>1</b></clientNam>") +
            QStringLiteral("<clientNameX>junk</clientNameX><guid2>G9</guid2>") + Rec("4", "G2", "B")),
       SupportRequestList::Ok, {QStringLiteral("A<b>1</b></clientNam>"), QStringLiteral("B")}, 0},
  };
  // EXPECT rather than ASSERT, with the case name attached, so one failing case does not hide the
  // others.
  for (const Case& c : cases) {
    const SupportRequestList l = ParseSupportRequestList(c.answer);
    EXPECT_EQ(l.status, c.status) << c.what;
    EXPECT_EQ(Names(l), c.names) << c.what;
    EXPECT_EQ(l.skipped, c.skipped) << c.what;
  }
}

TEST(SupportRequestList, DetailAndItsContent) {
  // clientTel is present but empty, and requestContent keeps entities and a carriage-return
  // reference for RequestContentLines to decode.
  const SupportRequestDetail d = ParseSupportRequestDetail(QStringLiteral(
      "<RETCODE>100</RETCODE><clientName>Kim</clientName><clientTel></clientTel><clientEmail>k@x.test</clientEmail>"
      "<requestDt>2024-05-02 10:15</requestDt><supportType>4</supportType><requestContent>a&amp;lt;b&#xD;\nc</requestContent>"));
  EXPECT_EQ(d.retCode, 100);
  EXPECT_EQ(d.supportType, 4);
  EXPECT_EQ(d.clientTel, QString());
  EXPECT_EQ(d.clientEmail, QStringLiteral("k@x.test"));
  // "&amp;lt;" becomes "<" because "&amp;" is replaced before "&lt;".
  EXPECT_EQ(RequestContentLines(d.requestContent), (QStringList{QStringLiteral("a<b"), QStringLiteral("c")}));
  // Here "&#xD;" and a newline each break a line, two newlines in a row give an empty line, and
  // "&#xD;" directly before a newline counts as a single break.
  EXPECT_EQ(RequestContentLines(QStringLiteral("a&#xD;b\n\nc")), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c")}));
  EXPECT_EQ(RequestContentLines(QStringLiteral("&quot;x&quot; &apos;y&apos; &gt;")), QStringList{QStringLiteral("\"x\" 'y' >")});

  // Code 806 is not 100, so the parser fills no fields even though clientName is present.
  const SupportRequestDetail refused = ParseSupportRequestDetail(QStringLiteral("<RETCODE>806</RETCODE><clientName>Kim</clientName>"));
  EXPECT_EQ(refused.retCode, 806);
  EXPECT_TRUE(refused.clientName.isEmpty()) << "a refused answer fills nothing";
}

TEST(SupportRequestList, TimesSortAsTimes) {
  // Hours without a leading zero compare by value, unlike text, where "9" sorts after "1".
  EXPECT_LT(TimeSortKey(QStringLiteral("2024-05-02 9:05")), TimeSortKey(QStringLiteral("2024-05-02 10:00")));
  EXPECT_LT(TimeSortKey(QStringLiteral("2024-05-02 23:59:59")), TimeSortKey(QStringLiteral("2024-05-03 00:00:00")));
  EXPECT_LT(TimeSortKey(QStringLiteral("9:59")), TimeSortKey(QStringLiteral("10:00")));
  // A bare pair is minutes and seconds: 59:59 is 3599 seconds and 1:00:00 is 3600.
  EXPECT_LT(TimeSortKey(QStringLiteral("59:59")), TimeSortKey(QStringLiteral("1:00:00")));
  EXPECT_EQ(TimeSortKey(QStringLiteral("5 min")), 300);
  // An impossible month and text without numbers both give -1.
  EXPECT_EQ(TimeSortKey(QStringLiteral("2024-13-02")), -1);
  EXPECT_EQ(TimeSortKey(QStringLiteral("soon")), -1);
  EXPECT_EQ(TimeSortKey(QString()), -1);
}
