// The reservation tab of the signed-in console against the simulator: the week's reservations,
// a mobile reservation's thumbnails and full-size file, Complete with the report tool's start,
// and a refused detail.

#include "tests/e2e/ConsoleTest.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

using e2e::FormValue;
using e2e::LanguageText;
using e2e::MessageBoxLine;

QString Str(const char* s) { return QString::fromUtf8(s); }

// The file is closed before its permissions change, and the owner gets execute rights so the
// console can run it as a program.
void WriteScript(const QString& path, const QString& body) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(body.toUtf8());
  f.close();
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A missing file gives an empty list, which the polling waits below read as "not written yet". The
// empty piece after the final newline is dropped, so "1\nX\n" gives two lines.
QStringList Lines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

class ReservationE2E : public e2e::ConsoleTest {
 protected:
  // HV_OPENER has to be set before StartSignedIn launches the console. The report script
  // overwrites its file with "$#" followed by one line per argument. The opener script appends, so
  // each opened file adds a line.
  void SetUp() override {
    MakeConsole();
    ASSERT_TRUE(sim->Configure({{Str("all_tabs"), true}}));
    // Stand-ins: the report tool and the desktop's opener write down what they were given.
    reportArgs = dir.filePath(Str("report.args"));
    opened = dir.filePath(Str("opened.txt"));
    WriteScript(console->RootDir() + Str("/program/HVReport"),
                Str("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1'\n").arg(reportArgs));
    WriteScript(dir.filePath(Str("opener.sh")), Str("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(opened));
    console->SetEnv(Str("HV_OPENER"), dir.filePath(Str("opener.sh")));
    StartSignedIn();
  }
  // The waiting-list page's reservation tab, searched once.
  void OpenReservationTab(int rows) {
    ASSERT_TRUE(console->Click(Str("SideTab4")));
    // The click is retried for up to 5 s until the reservation tab can be clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->Click(Str("WaitTabReservation")); }, 5000));
    // The expected log line carries the row count, so a search returning a different number of
    // rows times out.
    ASSERT_TRUE(console->WaitLog(Str("<== CReservationTab::Search: %1 row(s)").arg(rows), 10000));
  }

  QTemporaryDir dir;
  QString reportArgs, opened;
};

}  // namespace

TEST_F(ReservationE2E, TheWeekIsSearchedAMobileReservationShowsThumbnailsAndCompletes) {
  OpenReservationTab(3);  // R1001, R1002, R1003; R0990 lies outside the week
  const QJsonArray lists = sim->RequestsTo(Str("ReservationList.aspx"));
  ASSERT_EQ(lists.size(), 1);
  const QJsonObject list = lists.first().toObject();
  EXPECT_FALSE(FormValue(list, Str("encurid")).isEmpty());
  const QDate today = QDate::currentDate();
  // The range runs from seven days back through today, both ends in yyyyMMdd.
  EXPECT_EQ(FormValue(list, Str("fromDt")), today.addDays(-7).toString(Str("yyyyMMdd")));
  EXPECT_EQ(FormValue(list, Str("toDt")), today.toString(Str("yyyyMMdd")));
  EXPECT_EQ(FormValue(list, Str("page")), Str("0"));
  EXPECT_EQ(FormValue(list, Str("pageSize")), Str("0"));

  // The first row (R1001, mobile, six media entries) is chosen; open it.
  ASSERT_TRUE(console->Click(Str("ReservationOpen")));
  ASSERT_TRUE(console->WaitLog(Str("Reservation thumbnail 3: "), 15000));
  const QJsonArray views = sim->RequestsTo(Str("ReservationView.aspx"));
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(FormValue(views.first().toObject(), Str("reservationId")), Str("R1001"));
  EXPECT_EQ(FormValue(views.first().toObject(), Str("encurid")), FormValue(list, Str("encurid")));
  // The media list for R1001 is asked for once, with supportRequestType 2.
  const QJsonArray mediaLists = sim->RequestsTo(Str("R1001"));
  ASSERT_EQ(mediaLists.size(), 1);
  EXPECT_EQ(FormValue(mediaLists.first().toObject(), Str("supportRequestType")), Str("2"));
  QStringList fetched;
  // Only requests under /media/R1001/ are collected, each named by its last path piece. Every one
  // of them must carry an agentId query value.
  for (const QJsonValue& r : sim->Requests()) {
    const QJsonObject o = r.toObject();
    if (!o.value(Str("path")).toString().contains(Str("/media/R1001/"))) continue;
    fetched << o.value(Str("path")).toString().section(QLatin1Char('/'), -1);
    EXPECT_FALSE(QUrlQuery(o.value(Str("query")).toString()).queryItemValue(Str("agentId")).isEmpty());
  }
  // Five files are fetched in this order, while the log below shows four thumbnails, numbered 0 to
  // 3 in name order.
  EXPECT_EQ(fetched, (QStringList{Str("shot_06.jpg.png"), Str("shot_02.jpg.png"), Str("clip_05.mp4.png"),
                                  Str("shot_01.jpg.png"), Str("shot_04.jpg.png")}));
  const QString log = console->Log();
  for (const char* shown : {"0: clip_05.mp4.png", "1: shot_01.jpg.png", "2: shot_02.jpg.png", "3: shot_04.jpg.png"})
    EXPECT_TRUE(log.contains(Str("Reservation thumbnail ") + Str(shown))) << shown;
  EXPECT_FALSE(log.contains(Str("Reservation thumbnail 4")));
  EXPECT_TRUE(console->WidgetShown(Str("ReservationDetail")));
  EXPECT_TRUE(console->WidgetShown(Str("ReservationThumb3")));

  // A thumbnail's click fetches the full-size picture and hands it to the desktop's opener.
  ASSERT_TRUE(console->Click(Str("ReservationThumb1")));
  // The opener is started asynchronously, so the test polls until it has written a line.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Lines(opened).isEmpty(); }, 10000));
  EXPECT_TRUE(Lines(opened).first().endsWith(Str("/R1001/shot_01.jpg"))) << qPrintable(Lines(opened).first());

  // Complete: status 4, then the report tool with its one argument string.
  ASSERT_TRUE(console->Click(Str("DialogButton1032")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Lines(reportArgs).isEmpty(); }, 10000));
  const QJsonArray status = sim->RequestsTo(Str("ReservationStatus.aspx"));
  ASSERT_EQ(status.size(), 1);
  EXPECT_EQ(FormValue(status.first().toObject(), Str("reservationId")), Str("R1001"));
  EXPECT_EQ(FormValue(status.first().toObject(), Str("status")), Str("4"));
  const QStringList args = Lines(reportArgs);
  // The first line is the argument count, so exactly one argument string reached the report tool.
  ASSERT_EQ(args.size(), 2) << qPrintable(args.join(Str(" | ")));
  EXPECT_EQ(args.at(0), Str("1"));
  // Both %1 are replaced with the simulator port. The ^ and $ anchors reject any text before or
  // after the tags.
  const QRegularExpression expected(
      Str("^<URLPAGE>http://127\\.0\\.0\\.1:%1/AuthWeb/Report\\.aspx</URLPAGE>"
          "<SAVEPAGE>http://127\\.0\\.0\\.1:%1/AuthWeb/ReportSave\\.aspx</SAVEPAGE>"
          "<VIEWFLAG>1</VIEWFLAG><ROOMID>RVR1001</ROOMID><RUNTYPE>1</RUNTYPE>$")
          .arg(sim->HttpPort()));
  EXPECT_TRUE(expected.match(args.at(1)).hasMatch()) << qPrintable(args.at(1));

  // The information file in the reservation's media folder describes it.
  const QString ini = console->RootDir() + Str("/cache_dir/Helvora Agent/R1001/AgentThumbnailInfo.ini");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(ini); }, 5000));
  const QString text = Lines(ini).join(QLatin1Char('\n'));
  EXPECT_TRUE(text.contains(Str("ReservationID=R1001"))) << qPrintable(text);
  // Count=5 equals the number of thumbnails fetched for R1001 above.
  EXPECT_TRUE(text.contains(Str("Count=5"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(Str("FileName_0=clip_05.mp4.png"))) << qPrintable(text);
  // The search counting starts at the status change's log line, so only a search run after
  // Complete can satisfy it, not the first one.
  EXPECT_TRUE(console->WaitLog(Str("<== CReservationTab::Search: 3 row(s)"), 10000,
                               console->Log().indexOf(Str("ReservationChangeStatus"))));
}

TEST_F(ReservationE2E, ARefusedDetailShowsTheServiceMessageAndNoDialog) {
  ASSERT_TRUE(sim->Configure({{Str("page_retcode"), QJsonObject{{Str("ReservationView.aspx"), 806}}}}));
  OpenReservationTab(3);
  ASSERT_TRUE(console->Click(Str("ReservationOpen")));
  // The service's translated text is followed by the refusal code in parentheses, for example
  // "…(806)".
  const QString expected =
      MessageBoxLine(64, Str("%1(%2)").arg(LanguageText(Str("IDS_MSG_SUPPORT_CANCLE"))).arg(806));
  ASSERT_TRUE(console->WaitLog(expected, 10000));
  // The short pause gives a late dialog time to appear before the test checks that none is shown.
  QTest::qWait(300);
  EXPECT_FALSE(console->WidgetShown(Str("ReservationDetail")));
  // A refused detail must not go on to ask for the media list.
  EXPECT_TRUE(sim->RequestsTo(Str("R1001")).isEmpty());
}

TEST_F(ReservationE2E, ThousandsOfReservationsAreListed) {
  ASSERT_TRUE(sim->Configure({{Str("reservation_count"), 3000}}));
  // The 3000 configured reservations plus the three regular rows give 3003. The test passes only
  // if the search reports all of them.
  OpenReservationTab(3003);
}
