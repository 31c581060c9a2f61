/*
 * Tests the real-time waiting tab, and the waiting page that holds it, with scripted fetchers in
 * place of the service. Fixture gives the tab two fetchers that read a list answer and per-guid
 * detail answers under a mutex, so the test can change answers while a fetch is reading them. It
 * also gives a starter that records what was started. DialogAnswer polls for the next modal
 * CBaseDialog, records its headline, telephone and content, and then presses Start or cancels.
 * CBoxRecorder registers as the main frame so that the message boxes the tab asks for are counted
 * instead of shown.
 */
#include "agent/control/MainControl.h"
#include "agent/panels/DlgSupport.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/ReservationTab.h"
#include "agent/panels/WaitTabSupport.h"
#include "agent/panels/WaitWnd.h"
#include "platform/WindowMessages.h"
#include "skin/BaseDialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using hv::waiting::SupportRequestDetail;
using hv::waiting::SupportRequestList;
using hv::waiting::SupportRequestRow;
using Detail = CWaitWndTabSupport::DetailAnswer;

namespace {

QStringList Strs(std::initializer_list<const char*> names) {
  QStringList out;
  for (const char* n : names) out << QString::fromUtf8(n);
  return out;
}

// Stands in for the main window: records the message boxes it is asked to show.
class CBoxRecorder : public QWidget, public hv::MessageTarget {
 public:
  // Registering in the constructor and unregistering in the destructor ties the main-frame slot to
  // the lifetime of this object.
  CBoxRecorder() : hv::MessageTarget(this) { AfxMainControl()->RegisterWindow(enWndMainFrame, this); }
  ~CBoxRecorder() override { AfxMainControl()->Windows().UnregisterWindow(enWndMainFrame, this); }
  intptr_t HandleMessage(unsigned msg, uintptr_t, intptr_t lParam) override {
    // Only message boxes are handled; every other message is answered with 0.
    if (msg != hv::WM_SHOW_MESSAGEBOX) return 0;
    // This handler takes ownership of the request and deletes it once the text has been recorded.
    std::unique_ptr<MessageBoxRequest> box(reinterpret_cast<MessageBoxRequest*>(lParam));
    texts << box->Message;
    return 1;
  }
  QStringList texts;
};

SupportRequestRow Row(int type, const char* guid, const char* name, const char* created = "2024-05-02 10:00",
                      const char* waited = "01:00") {
  SupportRequestRow r;
  r.supportType = type;
  r.guid = QLatin1String(guid);
  r.clientName = QLatin1String(name);
  r.clientTel = QStringLiteral("010-1");
  r.createdDt = QLatin1String(created);
  r.waitedDt = QLatin1String(waited);
  return r;
}

// Wraps the rows in an Ok list with code 100 inside a QVariant, the form the list fetcher returns.
QVariant Answer(QList<SupportRequestRow> rows) {
  SupportRequestList l;
  l.status = SupportRequestList::Ok;
  l.retCode = 100;
  l.rows = std::move(rows);
  return QVariant::fromValue(l);
}

// A detail answer with outcome Shown is the kind that opens the console dialog.
Detail Shown(const char* guid, const char* name, int type) {
  Detail d;
  d.outcome = Detail::Shown;
  d.guid = QLatin1String(guid);
  d.detail.retCode = 100;
  d.detail.clientName = QLatin1String(name);
  d.detail.clientTel = QStringLiteral("010-9");
  d.detail.supportType = type;
  return d;
}

// A tab whose pages are scripted: the list answer and the detail answers by guid.
struct Fixture {
  CWaitWndTabSupport tab;
  std::mutex lock;
  QVariant list;
  QHash<QString, Detail> details;
  // Incremented on each call of the list fetcher; Load and the retry checks compare it with a
  // value taken beforehand.
  std::atomic<int> listFetches{0};
  QStringList started;
  SupportRequestDetail startedDetail;

  Fixture() {
    tab.resize(480, 360);
    tab.SetFetchers(
        [this] {
          ++listFetches;
          std::lock_guard<std::mutex> g(lock);
          return list;
        },
        [this](const QString& guid) {
          std::lock_guard<std::mutex> g(lock);
          // Any guid without a scripted answer gets a NoAnswer result that carries that guid.
          Detail d;
          d.guid = guid;
          d.outcome = Detail::NoAnswer;
          return QVariant::fromValue(details.value(guid, d));
        });
    // Records the guid and detail the tab started, so tests can check which request a Start used.
    tab.SetStarter([this](const QString& guid, const SupportRequestDetail& d) {
      started << guid;
      startedDetail = d;
    });
  }
  void SetList(const QVariant& v) {
    std::lock_guard<std::mutex> g(lock);
    list = v;
  }
  void SetDetail(const Detail& d) {
    std::lock_guard<std::mutex> g(lock);
    details.insert(d.guid, d);
  }
  // Waits for a new fetch and a state other than Idle, and then until the WaitUpdated label no
  // longer ends in "...". Only then has the answer been applied and can the test inspect it.
  bool Load() {
    const int before = listFetches;
    tab.Refresh();
    return QTest::qWaitFor([&] { return listFetches > before && tab.CurrentState() != CWaitWndTabSupport::State::Idle; }, 3000) &&
           QTest::qWaitFor([&] { return !tab.findChild<QLabel*>(QStringLiteral("WaitUpdated"))->text().endsWith(QLatin1String("...")); }, 3000);
  }
  // Row order follows the model, so after a sort these names come out in sorted order.
  QStringList Names() const {
    QStringList n;
    for (int i = 0; i < tab.Model()->rowCount(); ++i) n << tab.Model()->Row(i)->clientName;
    return n;
  }
};

// Answers the next console dialog with the given button once it is open; records what it showed.
struct DialogAnswer {
  int command;
  QString headline, tel, content;
  bool seen = false;
  QObject context;  // the checks end with the object
  // Arming happens at construction, so a DialogAnswer must exist before the action that opens the
  // dialog.
  explicit DialogAnswer(int cmd) : command(cmd) { Arm(); }
  void Arm() {
    QTimer::singleShot(20, &context, [this] {
      auto* dlg = qobject_cast<CBaseDialog*>(QApplication::activeModalWidget());
      // With no modal dialog yet, it rearms and checks again 20 ms later, with no limit on
      // retries.
      if (!dlg) return Arm();
      seen = true;
      // The fields are read only when the dialog contains a CDlgSupport.
      if (auto* c = dlg->findChild<CDlgSupport*>()) {
        headline = c->findChild<QLabel*>(QStringLiteral("DlgSupportHeadline"))->text();
        tel = c->ValueText("IDS_TEL_NUMBER");
        content = c->ContentText();
      }
      // kButton1 is clicked; any other command cancels the dialog.
      if (command == CBaseDialog::kButton1)
        dlg->Button(command)->click();
      else
        dlg->Cancel();
    });
  }
};

}  // namespace

// Rows of a mixed answer with their icons; nobody waiting and a failed load are told apart, and
// the failed state's retry loads again. The tab's count follows.
TEST(WaitTabSupport, RowsEmptyAndFailedStates) {
  Fixture f;
  QSignalSpy counts(&f.tab, &CWaitWndTabSupport::countChanged);
  // The last row has type 3, and the test expects an icon on the first four rows and none on this
  // one.
  f.SetList(Answer({Row(1, "G1", "Chat"), Row(2, "G2", "Pc"), Row(4, "G3", "Mobile"), Row(6, "G4", "Video"), Row(3, "G5", "Odd")}));
  ASSERT_TRUE(f.Load());
  EXPECT_EQ(f.tab.CurrentState(), CWaitWndTabSupport::State::Rows);
  EXPECT_EQ(f.Names(), Strs({"Chat", "Pc", "Mobile", "Video", "Odd"}));
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(f.tab.Model()->index(i, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << i;
  EXPECT_TRUE(f.tab.Model()->index(4, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
  // countChanged carries the row count, and it becomes -1 for the failed load further down.
  EXPECT_EQ(counts.last().at(0).toInt(), 5);
  EXPECT_TRUE(f.tab.LastUpdated().isValid());

  auto* retry = f.tab.findChild<QPushButton*>(QStringLiteral("WaitRetry"));
  auto* state = f.tab.findChild<QLabel*>(QStringLiteral("ListEmpty"));
  f.SetList(Answer({}));
  ASSERT_TRUE(f.Load());
  EXPECT_EQ(f.tab.CurrentState(), CWaitWndTabSupport::State::Empty);
  EXPECT_EQ(counts.last().at(0).toInt(), 0);
  EXPECT_TRUE(retry->isHidden());
  const QString emptyText = state->text();

  // An empty QVariant is what the fetchers return when nothing answered.
  f.SetList(QVariant());  // no answer on any server
  ASSERT_TRUE(f.Load());
  EXPECT_EQ(f.tab.CurrentState(), CWaitWndTabSupport::State::Failed);
  EXPECT_EQ(counts.last().at(0).toInt(), -1);
  EXPECT_FALSE(retry->isHidden());
  // The failed state shows text in the same label that differs from the empty state's text.
  EXPECT_NE(state->text(), emptyText);

  // A refused answer also ends in Failed, not Empty.
  SupportRequestList refused;
  refused.status = SupportRequestList::Refused;
  refused.retCode = 9999;
  f.SetList(QVariant::fromValue(refused));
  ASSERT_TRUE(f.Load());
  EXPECT_EQ(f.tab.CurrentState(), CWaitWndTabSupport::State::Failed);

  f.SetList(Answer({Row(2, "G2", "Back")}));
  const int before = f.listFetches;
  // The retry button starts a new fetch by itself, without a call to Load.
  retry->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.tab.CurrentState() == CWaitWndTabSupport::State::Rows; }, 3000));
  EXPECT_GT(f.listFetches, before);
}

// A detail that no server answers opens no dialog, and nothing of the customer shown before
// stays behind for a start; the agent is told. A refused detail likewise, with the service's
// message.
TEST(WaitTabSupport, AFailedDetailOpensNoDialogAndKeepsNoOldFields) {
  CBoxRecorder boxes;
  Fixture f;
  // G1 shows a dialog, G2 has no scripted answer and so falls through to NoAnswer, and G3 is
  // refused.
  f.SetDetail(Shown("G1", "First Customer", 4));
  Detail refused;
  refused.guid = QStringLiteral("G3");
  refused.outcome = Detail::Refused;
  refused.detail.retCode = 806;
  f.SetDetail(refused);

  // Cancelling leaves First Customer selected, and the loop must then see that selection cleared.
  DialogAnswer first(CBaseDialog::kButton2);
  f.tab.FetchDetail(QStringLiteral("G1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.seen; }, 3000));
  EXPECT_TRUE(first.headline.startsWith(QLatin1String("First Customer")));
  EXPECT_EQ(f.tab.Selected().clientName, QStringLiteral("First Customer"));

  for (const char* guid : {"G2", "G3"}) {
    const qsizetype boxesBefore = boxes.texts.size();
    // This answer would press Start, so any dialog that did open would also appear in started.
    DialogAnswer none(CBaseDialog::kButton1);
    f.tab.FetchDetail(QLatin1String(guid));
    // This is checked right after FetchDetail returns, before any answer can arrive.
    EXPECT_TRUE(f.tab.Selected().clientName.isEmpty()) << "cleared before the fetch";
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() > boxesBefore; }, 3000)) << guid << ": no message";
    // Gives a late dialog time to open before none.seen is checked.
    QTest::qWait(150);
    EXPECT_FALSE(none.seen) << guid << ": a dialog opened";
    EXPECT_TRUE(f.tab.Selected().clientName.isEmpty()) << guid;
    EXPECT_TRUE(f.started.isEmpty()) << guid;
  }
}

// Start in the dialog starts the request that was shown and fetches the list again; the list
// has the focus back afterwards.
TEST(WaitTabSupport, StartStartsTheShownRequestAndRefreshes) {
  Fixture f;
  f.tab.show();
  f.SetList(Answer({Row(6, "V1", "Video Customer")}));
  ASSERT_TRUE(f.Load());
  Detail d = Shown("V1", "Video Customer", 6);
  // With no telephone, the dialog shows the IDS_NO_INFO2 text instead.
  d.detail.clientTel.clear();
  // "&amp;lt;" decodes to "<", and "&#xD;" followed by a newline becomes one break.
  d.detail.requestContent = QStringLiteral("line one&#xD;\nsees &amp;lt;nothing&amp;gt;");
  f.SetDetail(d);
  const int fetches = f.listFetches;
  DialogAnswer start(CBaseDialog::kButton1);
  f.tab.View()->setCurrentIndex(f.tab.Model()->index(0, 0));
  QTest::keyClick(f.tab.View(), Qt::Key_Return);  // Enter opens the row
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.started.isEmpty(); }, 3000));
  EXPECT_EQ(f.started, QStringList{QStringLiteral("V1")});
  EXPECT_EQ(f.startedDetail.supportType, 6);
  EXPECT_EQ(start.content, QStringLiteral("line one\nsees <nothing>"));
  EXPECT_EQ(start.tel, CPanelPage::Text("IDS_NO_INFO2"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.listFetches > fetches; }, 3000)) << "no refresh after the start";
}

// Sorting compares times as times; a refresh keeps the sort and the selected customer.
TEST(WaitTabSupport, SortsTimesAsTimesAndKeepsTheSelection) {
  Fixture f;
  // The waited times "10:00", "9:59" and "1:00:00" sort as 600, 599 and 3600 seconds, not as text.
  f.SetList(Answer({Row(2, "A", "Ann", "2024-05-02 10:00", "10:00"), Row(2, "B", "Bob", "2024-05-02 9:30", "9:59"),
                    Row(2, "C", "Cid", "2024-05-01 23:00", "1:00:00")}));
  ASSERT_TRUE(f.Load());
  f.tab.View()->sortByColumn(CSupportRequestModel::ColWaited, Qt::AscendingOrder);
  EXPECT_EQ(f.Names(), Strs({"Bob", "Ann", "Cid"}));
  f.tab.View()->sortByColumn(CSupportRequestModel::ColCreated, Qt::AscendingOrder);
  EXPECT_EQ(f.Names(), Strs({"Cid", "Bob", "Ann"}));

  f.tab.View()->setCurrentIndex(f.tab.Model()->index(1, 0));  // Bob
  // Ann is gone and Dan is new; the created-time sort is kept, and the selection follows Bob by
  // guid to row 1.
  f.SetList(Answer({Row(2, "D", "Dan", "2024-05-02 11:00"), Row(2, "B", "Bob", "2024-05-02 9:30"),
                    Row(2, "C", "Cid", "2024-05-01 23:00")}));
  ASSERT_TRUE(f.Load());
  EXPECT_EQ(f.Names(), Strs({"Cid", "Bob", "Dan"}));
  EXPECT_EQ(f.tab.Model()->Row(f.tab.View()->currentIndex().row())->guid, QStringLiteral("B"));

  // Delete takes a row off the screen only.
  const int fetches = f.listFetches;
  // The current row is Bob, so Bob is removed, and no fetch follows.
  QTest::keyClick(f.tab.View(), Qt::Key_Delete);
  EXPECT_EQ(f.Names(), Strs({"Cid", "Dan"}));
  EXPECT_EQ(f.listFetches, fetches);
}

// The list's messages: 8088 brings a guid (freed by the tab) whose detail is fetched; 8120
// forgets everything.
TEST(WaitTabSupport, MessagesOpenARequestAndClearTheList) {
  Fixture f;
  f.SetList(Answer({Row(1, "G1", "One")}));
  ASSERT_TRUE(f.Load());
  f.SetDetail(Shown("N1", "From A Notice", 2));
  DialogAnswer cancel(CBaseDialog::kButton2);
  // The new QString travels in wParam and the test keeps no pointer to it; the post must return 1.
  ASSERT_EQ(AfxMainControl()->PostToWindow(enWndWaitTabSupport, hv::WM_WAITLIST_SHOW_REQUEST,
                                           reinterpret_cast<uintptr_t>(new QString(QStringLiteral("N1")))),
            1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancel.seen; }, 3000));
  EXPECT_TRUE(cancel.headline.startsWith(QLatin1String("From A Notice")));
  EXPECT_TRUE(f.started.isEmpty()) << "cancel starts nothing";

  AfxMainControl()->SendToWindow(enWndWaitTabSupport, hv::WM_CLEAR_PANELS);
  EXPECT_EQ(f.tab.Model()->rowCount(), 0);
  EXPECT_EQ(f.tab.CurrentState(), CWaitWndTabSupport::State::Idle);
  EXPECT_FALSE(f.tab.LastUpdated().isValid());
}

// The waiting page: the refresh button and F5 refresh the tab that shows (never the real-time
// list behind the reservations); 8070 brings the real-time tab back; the tab shows the count.
TEST(WaitWnd, RefreshGoesToTheTabThatShowsAnd8070SelectsTheLiveTab) {
  CWaitWnd page;
  page.resize(458, 481);
  page.show();
  std::atomic<int> fetches{0};
  // Only the real-time tab gets fetchers, so their call count shows whether a refresh reached it.
  page.LiveTab()->SetFetchers(
      [&fetches] {
        ++fetches;
        return Answer({Row(2, "G1", "One"), Row(4, "G2", "Two")});
      },
      [](const QString&) { return QVariant(); });
  auto* refresh = page.findChild<QToolButton*>(QStringLiteral("WaitRefresh"));
  auto* live = page.findChild<QToolButton*>(QStringLiteral("WaitTabLive"));
  ASSERT_TRUE(refresh && live);
  refresh->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.LiveTab()->Count() == 2; }, 3000));
  // The live tab's button text ends with the count in brackets.
  EXPECT_TRUE(live->text().endsWith(QLatin1String("(2)"))) << qPrintable(live->text());

  page.SelectTab(CWaitWnd::TabReservation);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.ReservationTab()->isVisible(); }, 3000));
  // Lets the tab switch settle before the call count is taken.
  QTest::qWait(50);
  const int before = fetches;
  refresh->click();
  QTest::keyClick(page.ReservationTab(), Qt::Key_F5);
  // A fixed wait, because a refresh that went to the wrong tab has no signal to wait for.
  QTest::qWait(150);
  EXPECT_EQ(fetches, before) << "the hidden real-time list was refreshed";

  // Besides switching back to the live tab, this message leads to a fresh fetch there, which the
  // next wait expects.
  AfxMainControl()->SendToWindow(enWndWait, hv::WM_SHOW_WAITLIST);
  EXPECT_EQ(page.CurrentTab(), CWaitWnd::TabLive);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.LiveTab()->isVisible() && fetches > before; }, 3000));
  const int shown = fetches;
  // F5 on the live tab's view must start a fetch of its own.
  QTest::keyClick(page.LiveTab()->View(), Qt::Key_F5);
  EXPECT_TRUE(QTest::qWaitFor([&] { return fetches > shown; }, 3000)) << "F5 did not refresh";
}
