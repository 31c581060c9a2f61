/*
 * Exercises the reservation text helpers. ParseReservationList turns the server's tagged answer
 * into rows plus a count of skipped records. DecodeContent replaces character entities in free
 * text. WriteThumbnailInfo writes an ini file per reservation folder, which CIniFile reads back
 * here. ReportValuesSafe refuses values carrying angle brackets. Record builds one reservation in
 * the answer's tag format, so each test can leave out or vary a single field.
 */
#include "agent/panels/ReservationData.h"

#include "common/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hv::reservation;

namespace {
// A null id leaves out the reservationId tag and withTel false leaves out clientTel, giving
// incomplete records; status and date are always the same.
QString Record(const QString& id, const QString& name, const QString& tel, int type, bool withTel = true) {
  QString r;
  if (!id.isNull()) r += QStringLiteral("<reservationId>%1</reservationId>").arg(id);
  r += QStringLiteral("<status>1</status><clientName>%1</clientName>").arg(name);
  if (withTel) r += QStringLiteral("<clientTel>%1</clientTel>").arg(tel);
  r += QStringLiteral("<reservationDt>2026-12-10 10:00</reservationDt><supportType>%1</supportType>").arg(type);
  return r;
}
}  // namespace

TEST(ReservationData, ListIsReadRecordByRecord) {
  // The second record lacks its telephone, the third its id: every other row keeps its own values.
  const QString answer = QStringLiteral("<RETCODE>100</RETCODE>") + Record(QStringLiteral("R1"), QStringLiteral("Ann"), QStringLiteral("111"), 4) +
                         Record(QStringLiteral("R2"), QStringLiteral("Bob"), QString(), 2, false) +
                         Record(QString(), QStringLiteral("Ghost"), QStringLiteral("999"), 1) +
                         Record(QStringLiteral("R4"), QStringLiteral("Dan"), QStringLiteral("444"), 6) +
                         QStringLiteral("<FULLLISTSIZE>4</FULLLISTSIZE><PAGESIZE>0</PAGESIZE>");
  // The Ghost record has no id and is skipped, so four records give three rows and skipped 1, and
  // R4 moves to index 2.
  const ReservationList list = ParseReservationList(answer);
  ASSERT_EQ(list.rows.size(), 3);
  EXPECT_EQ(list.skipped, 1);
  EXPECT_EQ(list.rows.at(1).id, QStringLiteral("R2"));
  EXPECT_EQ(list.rows.at(1).clientName, QStringLiteral("Bob"));
  EXPECT_TRUE(list.rows.at(1).clientTel.isEmpty());
  EXPECT_EQ(list.rows.at(2).id, QStringLiteral("R4"));
  EXPECT_EQ(list.rows.at(2).clientName, QStringLiteral("Dan"));
  EXPECT_EQ(list.rows.at(2).clientTel, QStringLiteral("444"));
  EXPECT_EQ(list.rows.at(2).supportType, 6);
}

TEST(ReservationData, ListsWithoutRows) {
  const QString rows = Record(QStringLiteral("R1"), QStringLiteral("Ann"), QStringLiteral("1"), 4) +
                       Record(QStringLiteral("R2"), QStringLiteral("Bob"), QStringLiteral("2"), 0) +
                       Record(QStringLiteral("R3"), QStringLiteral("Cy"), QStringLiteral("3"), 2);
  struct Case {
    const char* what;
    QString answer;
    int rows;
  } cases[] = {
      {"empty answer", QString(), 0},
      {"FULLLISTSIZE 0 with rows", rows + QStringLiteral("<FULLLISTSIZE>0</FULLLISTSIZE>"), 0},
      {"no FULLLISTSIZE", rows, 0},
      {"support type 0 ends the rows", rows + QStringLiteral("<FULLLISTSIZE>3</FULLLISTSIZE>"), 1},
      {"no records", QStringLiteral("<FULLLISTSIZE>5</FULLLISTSIZE>"), 0},
      {"unclosed tag", QStringLiteral("<FULLLISTSIZE>1</FULLLISTSIZE><reservationId>R1"), 0},
  };
  // Rows are read only when FULLLISTSIZE is present and above zero. With it at 3, R2's support
  // type 0 stops the reading after R1, which gives one row; an unclosed tag yields none.
  for (const Case& c : cases) EXPECT_EQ(ParseReservationList(c.answer).rows.size(), c.rows) << c.what;
}

TEST(ReservationData, ThousandsOfRows) {
  // The support types cycle through 1 to 6, so no record hits the type-0 stop and all 5000 must be
  // read with the last one intact.
  QString answer = QStringLiteral("<FULLLISTSIZE>5000</FULLLISTSIZE>");
  for (int i = 0; i < 5000; ++i)
    answer += Record(QStringLiteral("R%1").arg(i), QStringLiteral("N%1").arg(i), QString::number(i), 1 + i % 6);
  const ReservationList list = ParseReservationList(answer);
  ASSERT_EQ(list.rows.size(), 5000);
  EXPECT_EQ(list.rows.last().id, QStringLiteral("R4999"));
  EXPECT_EQ(list.rows.last().clientTel, QStringLiteral("4999"));
}

// The expected "<" from "&amp;lt;" shows that &amp; is replaced before &lt;, so a doubly encoded
// sign is decoded twice; &#xD; becomes a line feed.
TEST(ReservationData, ContentEntitiesAreReplacedInOrder) {
  EXPECT_EQ(DecodeContent(QStringLiteral("a &amp;lt; b&#xD;&quot;q&quot; &apos;s&apos; &gt;")),
            QStringLiteral("a < b\n\"q\" 's' >"));
}

TEST(ReservationData, EachFolderDescribesItsOwnReservation) {
  QTemporaryDir base;
  const QString one = base.filePath(QStringLiteral("R1")), two = base.filePath(QStringLiteral("R2"));
  QDir().mkpath(one);
  QDir().mkpath(two);
  ReservationDetail a;
  a.id = QStringLiteral("R1");
  a.clientName = QStringLiteral("Ann\nFullPath=/etc");  // a line break must not start a key
  a.supportType = 4;
  a.requestContent = QStringLiteral("line 1\r\nline 2");
  const QList<MediaEntry> media = {{QStringLiteral("a.png"), 0}, {QStringLiteral("b.png"), 1}};
  ASSERT_TRUE(WriteThumbnailInfo(one, a, &media, QStringLiteral("http://h/m/R1/")));
  ReservationDetail b;
  b.id = QStringLiteral("R2");
  b.clientName = QStringLiteral("Bob");
  b.supportType = 2;
  ASSERT_TRUE(WriteThumbnailInfo(two, b, nullptr, QString()));

  const CIniFile first(QDir(one).filePath(QLatin1String(kThumbnailInfoFile)));
  EXPECT_EQ(first.GetString(QStringLiteral("Info"), QStringLiteral("ReservationID")), QStringLiteral("R1"));
  // The line break is written as a space, so the value stays on one ini line and no second key
  // appears.
  EXPECT_EQ(first.GetString(QStringLiteral("Info"), QStringLiteral("name")), QStringLiteral("Ann FullPath=/etc"));
  // The CR LF pair in the request content is stored as the two characters "|$".
  EXPECT_EQ(first.GetString(QStringLiteral("Info"), QStringLiteral("Contents")), QStringLiteral("line 1|$line 2"));
  // Support type 4 is written as Mobile; type 2 is written as PC, as the second folder shows.
  EXPECT_EQ(first.GetString(QStringLiteral("Info"), QStringLiteral("SupportType")), QStringLiteral("Mobile"));
  EXPECT_EQ(first.GetInt(QStringLiteral("Info"), QStringLiteral("Count"), -1), 2);
  // Media keys are numbered by list position from zero, so the second entry, b.png of type 1,
  // becomes FileName_1 and FileType_1.
  EXPECT_EQ(first.GetString(QStringLiteral("Info"), QStringLiteral("FileName_1")), QStringLiteral("b.png"));
  EXPECT_EQ(first.GetInt(QStringLiteral("Info"), QStringLiteral("FileType_1"), -1), 1);
  EXPECT_EQ(first.GetString(QStringLiteral("Info"), QStringLiteral("url")), QStringLiteral("http://h/m/R1/"));
  EXPECT_TRUE(first.GetString(QStringLiteral("Info"), QStringLiteral("FullPath")).contains(QStringLiteral("R1")));

  const CIniFile second(QDir(two).filePath(QLatin1String(kThumbnailInfoFile)));
  EXPECT_EQ(second.GetString(QStringLiteral("Info"), QStringLiteral("ReservationID")), QStringLiteral("R2"));
  EXPECT_EQ(second.GetString(QStringLiteral("Info"), QStringLiteral("SupportType")), QStringLiteral("PC"));
  // With a null media list no Count key is written at all, rather than a count of zero.
  EXPECT_TRUE(second.GetString(QStringLiteral("Info"), QStringLiteral("Count")).isNull());  // no media keys
}

TEST(ReservationData, ReportValuesWithTagsAreRefused) {
  // Ampersands and question marks pass, while a less-than or greater-than sign anywhere in any
  // value refuses the whole set.
  EXPECT_TRUE(ReportValuesSafe({QStringLiteral("RV1001"), QStringLiteral("http://h/Report.aspx?a=1&b=2")}));
  EXPECT_FALSE(ReportValuesSafe({QStringLiteral("R1</ROOMID><VIEWFLAG>1")}));
  EXPECT_FALSE(ReportValuesSafe({QStringLiteral("ok"), QStringLiteral("x>y")}));
}
