// The support history page against the real simulator: nothing is posted until the agent
// searches; the search body; the rows' images by support type; a connection detail of twelve
// lines (the ninth by type); a chat transcript; the export address handed to the desktop's
// opener; a refused answer told to the agent, never shown as an empty history.

#include "tests/e2e/ConsoleHarness.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using e2e::Simulator;

QString Str(const char* s) { return QString::fromUtf8(s); }

// The form fields of a recorded request, by name.
QString Field(const QJsonObject& request, const char* name) {
  for (const QJsonValue& f : request.value(Str("form")).toArray())
    if (f.toArray().at(0).toString() == QLatin1String(name)) return f.toArray().at(1).toString();
  return QString();
}

QString Day(const QDate& d) { return d.toString(Str("yyyyMMdd")); }

// A picture of the whole screen when HV_SCREENSHOT_DIR names a folder (run under Xvfb).
void Shot(const char* name) {
  const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QTest::qWait(600);
  QProcess::execute(Str("import"), {Str("-window"), Str("root"), dir + QLatin1Char('/') + QLatin1String(name)});
}

class HistoryE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    ASSERT_TRUE(sim.Configure({{Str("all_tabs"), true}}));
    console = std::make_unique<Console>(sim.HttpPort());
    console->WriteSettings(0x3);
    // The desktop's opener is a script that records the address it is given.
    opened = console->RecordOpenedAddresses();
    // Pictures need the console on the X display rather than offscreen.
    if (qEnvironmentVariableIsSet("HV_SCREENSHOT_DIR")) console->SetEnv(Str("QT_QPA_PLATFORM"), Str("xcb"));
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
    ASSERT_TRUE(console->WaitLog(Str("CMainFrame::EnterStep(3)"), 20000));
  }
  void TearDown() override {
    if (HasFailure() && console) std::cerr << qPrintable(console->Log().right(6000));
    console.reset();
  }
  QString Opened() const {
    QFile f(opened);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
  }
  void ShowPage() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->Click(Str("SideTab3")); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("HistoryPage")); }, 5000));
  }
  // Searches and waits for the answer to be shown.
  void Search(const QString& expected) {
    const qsizetype from = console->Log().size();
    ASSERT_TRUE(console->Click(Str("HistorySearch")));
    ASSERT_TRUE(console->WaitLog(expected, 15000, from)) << qPrintable(expected);
  }
  // Opens a row and waits for its dialog; returns the log from the click on.
  QString Open(int row, const QString& expected) {
    const qsizetype from = console->Log().size();
    EXPECT_TRUE(console->Click(Str("HistoryList#%1").arg(row)));
    EXPECT_TRUE(console->WaitLog(expected, 15000, from)) << qPrintable(expected);
    return console->Log().mid(from);
  }
  void CloseDialog(const QString& content) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(content); }, 5000)) << qPrintable(content);
    ASSERT_TRUE(console->Click(Str("DialogButton1031")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console->WidgetShown(content); }, 5000)) << qPrintable(content);
  }

  Simulator sim;
  std::unique_ptr<Console> console;
  QTemporaryDir dir;
  QString opened;
};

TEST_F(HistoryE2E, SearchPostsTheRangeAndShowsEachTypesImage) {
  ShowPage();
  QTest::qWait(700);
  EXPECT_TRUE(sim.RequestsTo(Str("UseHistory.aspx")).isEmpty()) << "the page posted before the agent searched";

  Search(Str("<==CHistoryWnd::OnList : 7 rows (answered 1, RETCODE 100)"));
  const QJsonArray posts = sim.RequestsTo(Str("UseHistory.aspx"));
  ASSERT_EQ(posts.size(), 1);
  const QJsonObject post = posts.at(0).toObject();
  const QDate today = QDate::currentDate();
  const QString agentId = Field(post, "agentId");
  EXPECT_FALSE(agentId.isEmpty());
  EXPECT_EQ(Field(post, "fromDt"), Day(today.addDays(-7)));
  EXPECT_EQ(Field(post, "toDt"), Day(today));
  EXPECT_EQ(Field(post, "pageSize"), Str("0"));
  EXPECT_TRUE(post.value(Str("body")).toString().startsWith(Str("agentId="))) << qPrintable(post.value(Str("body")).toString());
  EXPECT_TRUE(post.value(Str("body")).toString().endsWith(Str("&pageSize=0")));

  // The simulator's rows in answer order: types 1, 2, 0, 3, 4, 5, 6.
  const int types[] = {1, 2, 0, 3, 4, 5, 6};
  const int images[] = {2053, 2051, 2086, 0, 2052, 2086, 2050};
  for (int row = 0; row < 7; ++row) {
    const QString line = Str("CHistoryWnd : row %1 type %2 image %3").arg(row).arg(types[row]).arg(images[row]);
    EXPECT_TRUE(console->Log().contains(line)) << qPrintable(line);
  }

  // The export opens the range's address in the browser, values as posted.
  ASSERT_TRUE(console->Click(Str("HistoryExport")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Opened().isEmpty(); }, 5000));
  const QUrl url(Opened());
  EXPECT_EQ(url.scheme(), Str("http"));
  EXPECT_EQ(url.port(), sim.HttpPort());
  EXPECT_TRUE(url.path().endsWith(Str("/HistoryExcel.aspx"))) << qPrintable(Opened());
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue(Str("agentId"), QUrl::FullyDecoded), agentId);
  EXPECT_EQ(query.queryItemValue(Str("fromDt")), Day(today.addDays(-7)));
  EXPECT_EQ(query.queryItemValue(Str("toDt")), Day(today));
}

TEST_F(HistoryE2E, RowsOpenTheirDetailOrTheirTranscript) {
  ShowPage();
  Search(Str("<==CHistoryWnd::OnList : 7 rows"));
  Shot("history-console-page.png");

  // A PC support (type 2): twelve lines, the ninth the PC's name.
  Open(1, Str("CHistoryWnd::ShowDetail : 12 lines, ninth IDS_CUSTOMER_PC_NAME"));
  QJsonArray views = sim.RequestsTo(Str("HistoryView.aspx"));
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(Field(views.at(0).toObject(), "sessionId"), Str("HS-2"));
  EXPECT_FALSE(Field(views.at(0).toObject(), "agentId").isEmpty());
  CloseDialog(Str("DlgHistory"));

  // Mobile (4) and camera (6) supports: the ninth line is the model.
  for (int row : {4, 6}) {
    Open(row, Str("CHistoryWnd::ShowDetail : 12 lines, ninth IDS_MOBILE_MODEL"));
    if (row == 4) Shot("history-console-detail.png");
    CloseDialog(Str("DlgHistory"));
  }

  // The chat (type 1): three messages, nine transcript lines.
  Open(0, Str("CDlgHistoryChat : 3 chat lines, 9 transcript lines"));
  views = sim.RequestsTo(Str("HistoryView.aspx"));
  EXPECT_EQ(Field(views.last().toObject(), "sessionId"), Str("HS-1"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("HistoryTranscript")); }, 5000));
  Shot("history-console-transcript.png");
  CloseDialog(Str("DlgHistoryChat"));
}

TEST_F(HistoryE2E, ARefusedAnswerIsToldNotShownAsAnEmptyHistory) {
  ShowPage();
  ASSERT_TRUE(sim.Configure({{Str("page_retcode"), QJsonObject{{Str("UseHistory.aspx"), 9999}}}}));
  Search(Str("<==CHistoryWnd::OnList : 0 rows (answered 1, RETCODE 9999)"));
  EXPECT_TRUE(console->WaitLog(Str("[Error Code : R - 9999]"), 5000));
  ASSERT_TRUE(console->PressEscapeOnBox());

  // A refused detail opens no dialog (never the values of another support).
  ASSERT_TRUE(sim.Configure({{Str("page_retcode"), QJsonObject{}}}));
  Search(Str("<==CHistoryWnd::OnList : 7 rows"));
  ASSERT_TRUE(sim.Configure({{Str("page_retcode"), QJsonObject{{Str("HistoryView.aspx"), 997}}}}));
  const QString log = Open(1, Str("CHistoryWnd::OnView : refused, RETCODE 997"));
  EXPECT_TRUE(console->WaitLog(Str("CMainFrame::MessageBox(style 16) : A server error"), 5000));
  EXPECT_FALSE(log.contains(Str("CHistoryWnd::ShowDetail")));
  EXPECT_FALSE(console->WidgetShown(Str("DlgHistory")));
  ASSERT_TRUE(console->PressEscapeOnBox());

  // No answer at all: the agent is told, and again no dialog.
  ASSERT_TRUE(sim.Configure({{Str("page_retcode"), QJsonObject{}},
                             {Str("page_answer"), QJsonObject{{Str("HistoryView.aspx"), Str("drop")}}}}));
  const QString dropped = Open(2, Str("CHistoryWnd::DetailThread Err"));
  EXPECT_TRUE(console->WaitLog(Str("CMainFrame::MessageBox(style 16) : The support history could not be loaded"), 5000));
  EXPECT_FALSE(dropped.contains(Str("CHistoryWnd::ShowDetail")));
  EXPECT_FALSE(console->WidgetShown(Str("DlgHistory")));
}

TEST_F(HistoryE2E, ALongRangeIsShownWhole) {
  ShowPage();
  ASSERT_TRUE(sim.Configure({{Str("history_repeat"), 600}}));
  Search(Str("<==CHistoryWnd::OnList : 4200 rows (answered 1, RETCODE 100)"));
}

TEST_F(HistoryE2E, ATranscriptOfThousandsOfLinesOpensWhole) {
  ShowPage();
  ASSERT_TRUE(sim.Configure({{Str("history_chat_lines"), 5000}}));
  Search(Str("<==CHistoryWnd::OnList : 7 rows"));
  Open(0, Str("CDlgHistoryChat : 5000 chat lines"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("HistoryTranscript")); }, 5000));
  CloseDialog(Str("DlgHistoryChat"));
}

TEST_F(HistoryE2E, AnEmptyRangeIsAnEmptyListWithoutAMessage) {
  ShowPage();
  ASSERT_TRUE(sim.Configure({{Str("history_empty"), true}}));
  Search(Str("<==CHistoryWnd::OnList : 0 rows (answered 1, RETCODE 100)"));
  QTest::qWait(500);
  EXPECT_FALSE(console->Log().contains(Str("CMainFrame::MessageBox")));
}

}  // namespace
