/*
 * Drives the reservation tab and its detail dialog against a FakeService whose callbacks answer
 * from test tables and record each call the tab makes. Each fixture test logs in through AfxWeb
 * with report URLs and shows a tab holding two rows. It then searches and waits for listShown
 * before opening any row. OpenAndAnswer arms WhenDialogOpens before OpenRow, so the polling timer
 * is already running when the dialog appears, and it reads the dialog's result from dialogDone.
 * The dialog tests build CDlgReservation directly over a temporary folder to check thumbnail
 * order, which media open, reuse of a downloaded file and cancellation of a download when the
 * dialog is destroyed.
 */
#include "agent/panels/DlgReservation.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/ReservationTab.h"
#include "agent/web/AgentWeb.h"
#include "skin/BaseDialog.h"
#include "skin/ListPanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace hv::reservation;

namespace {

// A service that answers from the test's tables and records what the tab asked for.
struct FakeService {
  // Every list fetch returns these rows as they are, so a test can edit them between searches to
  // change what the next search shows.
  QList<ReservationRow> rows;
  // When false, each list answer is marked unanswered, which the tab shows as the failed state
  // with its retry button.
  bool listAnswered = true;
  QHash<QString, DetailResult> details;  // by id; a missing id: no answer from any server
  // The default completion answer is answered, with code 100 and a room id; the complete test
  // replaces it with each of its cases.
  CompleteResult completeAnswer{true, 100, QStringLiteral("RV1")};
  // It is atomic because fetchList increments it on that worker while the test thread reads it.
  std::atomic<int> listCalls{0};  // counted on the list worker
  // These are call logs, one per callback: message stores "style|text", download stores URLs,
  // openFile stores paths and runViewer stores reservation ids.
  QStringList messages, downloads, opened, viewers;
  // Codes handed to serviceError, which a refused detail answer produces.
  QList<int> serviceErrors;
  QList<hv::control::ReportStartRequest> reports;
  // Optional download override; when it is empty, the fake writes one byte to the target path and
  // reports success.
  std::function<bool(const QString&, const QString&, const CancelFlag&)> download;

  // The callbacks capture this by pointer, so the FakeService must outlive the service and the tab
  // that uses it. Field changes made after Make still reach the callbacks.
  ReservationService Make() {
    ReservationService s;
    s.fetchList = [this](const QDate&, const QDate&, const CancelFlag&) {
      ++listCalls;
      ListResult r;
      r.answered = listAnswered;
      r.list.rows = rows;
      return r;
    };
    // The requested id is written into the result in every case, so even the default result for an
    // unknown id names the row that was asked for.
    s.fetchDetail = [this](const QString& id, const QString&, const CancelFlag&) {
      DetailResult r = details.value(id);
      r.detail.id = id;
      return r;
    };
    s.complete = [this](const QString&) { return completeAnswer; };
    // The URL is logged before any override runs, so a download that never ends is still recorded.
    s.download = [this](const QString& url, const QString& path, const CancelFlag& cancel) {
      downloads << url;
      if (download) return download(url, path, cancel);
      QFile f(path);
      // Success needs exactly one byte written, which leaves a real file behind for the dialog to
      // open.
      return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    s.startReport = [this](const hv::control::ReportStartRequest& r) {
      reports << r;
      return true;
    };
    s.openFile = [this](const QString& path) {
      opened << path;
      return true;
    };
    s.runViewer = [this](const QString& id) { viewers << id; };
    s.message = [this](const QString& text, int style) { messages << QStringLiteral("%1|%2").arg(style).arg(text); };
    s.serviceError = [this](int code) { serviceErrors << code; };
    s.mediaUrl = [](const QString& base, const QString& name) { return base + name; };
    s.tempFolder = [] { return QString(); };
    return s;
  }
};

// Builds a successful detail answer, answered with code 100, carrying the client name and support
// type the dialog shows.
DetailResult Detail(const QString& name, int type) {
  DetailResult r;
  r.answered = true;
  r.retCode = 100;
  r.detail.clientName = name;
  r.detail.supportType = type;
  return r;
}

// Runs handle on the reservation dialog once it is open (or gives up after a few seconds). The
// watch ends with the returned timer.
QPointer<QTimer> WhenDialogOpens(std::function<void(CBaseDialog*)> handle) {
  // The timer is parented to qApp so it outlives the test body. It deletes itself once a dialog is
  // found or after 300 tries.
  auto* timer = new QTimer(qApp);
  // The counter is shared so that the copied lambda keeps one tally across all timeouts.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, tries, handle] {
    CBaseDialog* dialog = nullptr;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* d = qobject_cast<CBaseDialog*>(w); d && d->isVisible() && d->findChild<CDlgReservation*>())
        dialog = d;
    // This uses deleteLater rather than delete because the lambda runs inside the timer's own
    // timeout signal.
    if (dialog) {
      timer->deleteLater();
      handle(dialog);
    } else if (++*tries > 300) {
      timer->deleteLater();
    }
  });
  timer->start(10);
  // A QPointer becomes null once the timer has deleted itself, so a caller can still delete a
  // watch that is polling, and deleting null does nothing.
  return timer;
}

class ReservationTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The login answer has code 100 and report URLs; the complete test expects these URLs in every
    // report start request.
    AfxWeb().ParseLoginAnswer(QStringLiteral("<RETCODE>100</RETCODE><ENCURID>tok</ENCURID><REPORT>2</REPORT>"
                                             "<URL_REPORT>http://svc/Report.aspx</URL_REPORT>"
                                             "<URL_REPORT_SAVE>http://svc/ReportSave.aspx</URL_REPORT_SAVE>"));
    // The later date comes first; the list test expects this order kept, so the tab must not sort
    // the rows.
    fake.rows = {{QStringLiteral("R1"), QStringLiteral("1"), QStringLiteral("Zed"), QStringLiteral("010"),
                  QStringLiteral("2026-12-10 09:00"), 4},
                 {QStringLiteral("R2"), QStringLiteral("1"), QStringLiteral("Amy"), QString(),
                  QStringLiteral("2026-12-09 09:00"), 2}};
    tab = std::make_unique<CReservationTab>();
    // SetService runs before any Search, since Search reaches the list only through these
    // callbacks.
    tab->SetService(fake.Make());
    tab->resize(458, 420);
    tab->show();
  }
  // Runs a search and waits for its answer.
  void SearchAndWait() {
    // The spy exists before Search is called, so a listShown that is emitted quickly is still
    // caught.
    QSignalSpy shown(tab.get(), &CReservationTab::listShown);
    tab->Search();
    ASSERT_TRUE(shown.wait(3000));
  }
  // Opens row and waits for the dialog's result (or, for a fetch that shows no dialog, the end).
  int OpenAndAnswer(int row, int button) {
    QSignalSpy done(tab.get(), &CReservationTab::dialogDone);
    // The watch is armed before OpenRow so the poll is already running when the dialog appears. A
    // fetch that opens no dialog leaves the watch to time out on its own.
    WhenDialogOpens([button](CBaseDialog* d) { d->Button(button)->click(); });
    tab->OpenRow(row);
    // -99 means no dialogDone arrived within three seconds. Otherwise the result is the first
    // argument of the first signal; in these tests kButton3 gives -1, kButton2 gives 1 and
    // kButton1 gives 0.
    return done.wait(3000) ? done.first().first().toInt() : -99;
  }

  FakeService fake;
  std::unique_ptr<CReservationTab> tab;
};

}  // namespace

// Three searches on one tab give rows, then an empty answer, then an unanswered one, and each sets
// State and the retry button.
TEST_F(ReservationTabTest, ListStatesAndAnswerOrder) {
  SearchAndWait();
  EXPECT_EQ(tab->State(), QStringLiteral("rows"));
  ASSERT_EQ(tab->List()->ItemCount(), 2);
  EXPECT_EQ(tab->List()->ItemTexts(0).first(), QStringLiteral("Zed"));  // answer order, not sorted
  // Each row carries an icon in its first column.
  EXPECT_FALSE(tab->List()->View()->topLevelItem(0)->icon(0).isNull());

  fake.rows.clear();
  SearchAndWait();
  EXPECT_EQ(tab->State(), QStringLiteral("empty"));
  EXPECT_FALSE(tab->findChild<QPushButton*>(QStringLiteral("ReservationRetry"))->isVisible());

  fake.listAnswered = false;
  SearchAndWait();
  EXPECT_EQ(tab->State(), QStringLiteral("failed"));
  EXPECT_TRUE(tab->findChild<QPushButton*>(QStringLiteral("ReservationRetry"))->isVisible());
}

TEST_F(ReservationTabTest, DatesTheOtherWayRoundAskNothingAndKeepTheList) {
  SearchAndWait();
  const int calls = fake.listCalls;
  // Because the start date is after the end date, Search shows a style-0 message and never calls
  // fetchList.
  tab->SetRange(QDate(2026, 12, 10), QDate(2026, 12, 1));
  tab->Search();
  // This is a fixed wait, since no listShown is expected to arrive.
  QTest::qWait(50);
  EXPECT_EQ(fake.listCalls, calls);
  EXPECT_EQ(tab->List()->ItemCount(), 2);
  ASSERT_EQ(fake.messages.size(), 1);
  EXPECT_EQ(fake.messages.first(), QStringLiteral("0|") + CPanelPage::Text("IDS_MSG_START_DATE_GUIDE"));
}

TEST_F(ReservationTabTest, AFailedDetailShowsTheErrorAndNoDialog) {
  SearchAndWait();
  fake.details.insert(QStringLiteral("R1"), Detail(QStringLiteral("Zed"), 2));
  // Cancelling R1's dialog returns -1 after R1's fields have been shown once, so any leak into the
  // next open would be visible.
  ASSERT_EQ(OpenAndAnswer(0, CBaseDialog::kButton3), -1);

  // No server answered for R2: the agent is told, and no dialog shows Zed's fields for Amy.
  bool dialogSeen = false;
  // This watch stays armed across both failed opens, and any dialog that appears sets dialogSeen.
  QPointer<QTimer> watch = WhenDialogOpens([&](CBaseDialog* d) {
    dialogSeen = true;
    d->Cancel();
  });
  tab->OpenRow(1);
  // These are fixed waits, because a fetch that shows no dialog has no dialog result to wait for.
  QTest::qWait(400);
  EXPECT_FALSE(dialogSeen);
  ASSERT_EQ(fake.messages.size(), 1);
  // An unanswered detail is reported through message with style 16, not through serviceError.
  EXPECT_TRUE(fake.messages.first().startsWith(QStringLiteral("16|")));

  // A refusal shows the service's message for its code, again without a dialog.
  DetailResult refused;
  refused.answered = true;
  // The answer arrives but carries code 113, so the tab passes 113 to serviceError instead of
  // showing a message.
  refused.retCode = 113;
  fake.details.insert(QStringLiteral("R2"), refused);
  tab->OpenRow(1);
  QTest::qWait(400);
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(fake.serviceErrors, QList<int>{113});
  // This deletes the watch if it is still polling; once the timer has deleted itself, the QPointer
  // is null and the delete does nothing.
  delete watch;
}

TEST_F(ReservationTabTest, CompleteStartsTheReportTool) {
  SearchAndWait();
  fake.details.insert(QStringLiteral("R2"), Detail(QStringLiteral("Amy"), 2));
  // Each case pairs a completion answer with the room id the report request must carry. A refusal,
  // no answer and a room id containing tags all give an empty room.
  struct Case {
    const char* what;
    CompleteResult answer;
    QString room;
  } cases[] = {
      {"room given", {true, 100, QStringLiteral("RV2")}, QStringLiteral("RV2")},
      {"status change refused", {true, 113, QStringLiteral("RVX")}, QString()},
      {"no server answered", {false, 0, QString()}, QString()},
      {"room id with tags", {true, 100, QStringLiteral("R</ROOMID><VIEWFLAG>1")}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.completeAnswer = c.answer;
    fake.reports.clear();
    // Complete (kButton2) closes the dialog with result 1, and the report tool starts whatever the
    // completion answer was.
    ASSERT_EQ(OpenAndAnswer(1, CBaseDialog::kButton2), 1);
    // The report start may come after the dialog result, so the test polls for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.reports.isEmpty(); }, 3000));
    const hv::control::ReportStartRequest& r = fake.reports.first();
    EXPECT_EQ(r.roomId, c.room);
    EXPECT_EQ(r.urlPage, QStringLiteral("http://svc/Report.aspx"));
    EXPECT_EQ(r.savePage, QStringLiteral("http://svc/ReportSave.aspx"));
    // viewFlag and runType are the same in every case, whatever the answer.
    EXPECT_EQ(r.viewFlag, 2);
    EXPECT_EQ(r.runType, 1);
    // The list must be back at two rows before the next case opens row 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->List()->ItemCount() == 2; }, 3000));  // searched again
  }
  // Run starts the viewer for the reservation and searches again.
  const int calls = fake.listCalls;
  // Run (kButton1) closes the dialog with 0 and passes the reservation id, not the client name, to
  // runViewer.
  ASSERT_EQ(OpenAndAnswer(1, CBaseDialog::kButton1), 0);
  EXPECT_EQ(fake.viewers, QStringList{QStringLiteral("R2")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return fake.listCalls > calls; }, 3000));
}

TEST(ReservationDialog, ThumbnailsInNameOrderAndOnlyListedTypesOpen) {
  QTemporaryDir folder;
  FakeService fake;
  const ReservationService service = fake.Make();
  ReservationDetail detail;
  detail.id = QStringLiteral("R1");
  detail.clientName = QStringLiteral("Zed");
  detail.supportType = 4;
  // There are five entries, but the expected thumbnails stop at four, a to d by name, with
  // e.jpg.png left out.
  const QList<MediaEntry> media = {{QStringLiteral("e.jpg.png"), 0}, {QStringLiteral("b.mp4.png"), 1},
                                   {QStringLiteral("d.jpg.png"), 0}, {QStringLiteral("a.jpg.png"), 0},
                                   {QStringLiteral("c.exe.png"), 0}};
  // This removes any leftover info file and then creates an empty one, so the test can see the
  // dialog take it away.
  QFile::remove(QDir(folder.path()).filePath(QLatin1String(kThumbnailInfoFile)));
  QFile old(QDir(folder.path()).filePath(QLatin1String(kThumbnailInfoFile)));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  {
    // media is passed by pointer and stays alive for the whole life of the dialog in this scope.
    CDlgReservation dlg(detail, &media, folder.path(), QStringLiteral("http://svc/m/R1/"), QStringLiteral("png"), service);
    EXPECT_FALSE(QFile::exists(old.fileName()));  // the last one's file is gone while this one shows
    EXPECT_EQ(dlg.Thumbnails(), (QStringList{QStringLiteral("a.jpg.png"), QStringLiteral("b.mp4.png"),
                                             QStringLiteral("c.exe.png"), QStringLiteral("d.jpg.png")}));
    QSignalSpy opened(&dlg, &CDlgReservation::fileOpened);
    dlg.OpenThumbnail(2);  // c.exe: never downloaded, never opened
    ASSERT_EQ(opened.size(), 1);
    // The second argument of fileOpened is false, meaning nothing was opened.
    EXPECT_FALSE(opened.first().at(1).toBool());
    EXPECT_TRUE(fake.downloads.isEmpty());

    // "b.mp4.png" loses its "png" suffix, so the download URL and the local file both end in
    // "b.mp4".
    dlg.OpenThumbnail(1);
    // The download finishes asynchronously, so the test waits for fileOpened.
    ASSERT_TRUE(opened.wait(3000));
    EXPECT_EQ(fake.downloads, QStringList{QStringLiteral("http://svc/m/R1/b.mp4")});
    EXPECT_EQ(fake.opened, QStringList{QDir(folder.path()).filePath(QStringLiteral("b.mp4"))});
    dlg.OpenThumbnail(1);  // there already: opened without a second download
    EXPECT_EQ(fake.downloads.size(), 1);
    EXPECT_EQ(fake.opened.size(), 2);
  }
  // Once the dialog is destroyed, the info file exists again.
  EXPECT_TRUE(QFile::exists(old.fileName()));
}

TEST(ReservationDialog, ADownloadThatNeverEndsIsCancelledWithTheDialog) {
  QTemporaryDir folder;
  FakeService fake;
  std::atomic<bool> sawCancel{false};
  // This spins until the shared CancelFlag is set and then reports failure. sawCancel is read
  // right after the dialog's scope, so destroying the dialog must set the flag and also wait for
  // this call to return.
  fake.download = [&](const QString&, const QString&, const CancelFlag& cancel) {
    while (!cancel->load()) QThread::msleep(5);
    sawCancel = true;
    return false;
  };
  const ReservationService service = fake.Make();
  ReservationDetail detail;
  detail.id = QStringLiteral("R1");
  detail.supportType = 6;
  const QList<MediaEntry> media = {{QStringLiteral("a.mp4.png"), 1}};
  {
    CDlgReservation dlg(detail, &media, folder.path(), QStringLiteral("http://svc/m/"), QStringLiteral("png"), service);
    dlg.OpenThumbnail(0);
    // Fetching stays true while the worker is blocked in the download.
    EXPECT_TRUE(dlg.Fetching());
  }
  EXPECT_TRUE(sawCancel);
  // A cancelled download opens nothing.
  EXPECT_TRUE(fake.opened.isEmpty());
}
