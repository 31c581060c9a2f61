// The real-time waiting list, end to end: the real console signed in on the simulator with a
// scripted waiting queue; the list's page and body, a customer notice opening a request in the
// list's dialog, the dialog's Start reaching the test viewer or the test chat, and the refusals.
#include "tests/e2e/ConsoleHarness.h"

#include "platform/MessageBus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using e2e::FormValue;
using e2e::LanguageText;
using e2e::MessageBoxLine;

QString Str(const char* s) { return QString::fromUtf8(s); }
constexpr quint32 kActivate = 0x0006, kKeyDown = 0x0100, kShownCount = 0x0400 + 1;
constexpr quint64 kVkEnter = 0x0D;
const QString kList = Str("SupportRequestList.aspx");
const QString kView = Str("SupportRequestView.aspx");

hv::WindowHandle Popup() { return hv::FindWindow(QString(), Str("NotifyPopup")); }

int Shown() {
  const hv::WindowHandle h = Popup();
  if (!h) return -1;
  const hv::BusSendResult r = hv::SendBusMessage(h, 0, kShownCount, 0, 0);
  return r.delivered ? int(r.result) : -1;
}

QJsonObject Customer(int type, const char* guid, const char* name, const char* tel = "010-2000-3000") {
  return QJsonObject{{Str("supportType"), type},
                     {Str("guid"), Str(guid)},
                     {Str("clientName"), Str(name)},
                     {Str("clientTel"), Str(tel)},
                     {Str("clientEmail"), Str("customer@helvora.test")},
                     {Str("createdDt"), Str("2024-05-02 10:15:00")},
                     {Str("waitedDt"), Str("03:20")},
                     {Str("requestContent"), Str("It &amp;lt;stopped&amp;gt;&#xD;\nsince this morning")}};
}

class WaitingListE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<e2e::Simulator>();
    ASSERT_TRUE(sim->Started()) << qPrintable(sim->Error());
    QJsonObject noTel = Customer(2, "G-NOTEL", "No Telephone");
    noTel.insert(Str("omit"), QJsonArray{Str("clientTel")});
    QJsonObject noGuid = Customer(4, "", "No Guid");
    noGuid.insert(Str("omit"), QJsonArray{Str("guid")});
    QJsonObject left = Customer(4, "G-LEFT", "Gone Customer");
    left.insert(Str("left"), true);
    const QJsonArray queue{Customer(1, "G-CHAT", "Chat Customer"), noTel, Customer(2, "G-PC", "Pc Customer"),
                           noGuid, Customer(4, "G-MOB", "Mobile Customer"), Customer(6, "G-VID", "Video Customer"), left};
    // The side tabs of every page, the waiting list among them.
    ASSERT_TRUE(sim->Configure(QJsonObject{{Str("waiting_queue"), queue}, {Str("all_tabs"), true}}));
    console = std::make_unique<Console>(sim->HttpPort());
    console->WriteSettings(0x3);
    if (qEnvironmentVariableIsSet("HV_SHOT_DISPLAY")) {  // the screenshot below, on a real display
      console->SetEnv(Str("QT_QPA_PLATFORM"), Str("xcb"));
      console->SetEnv(Str("DISPLAY"), qEnvironmentVariable("HV_SHOT_DISPLAY"));
    }
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
    ASSERT_TRUE(console->WaitLog(Str("CMainFrame::EnterStep(3)"), 25000)) << "the console never reached the work step";
  }
  void TearDown() override {
    if (HasFailure() && console) std::cerr << qPrintable(console->Log().right(8000));
    console.reset();
    sim.reset();
  }
  bool ShowWaitingPage() {
    return QTest::qWaitFor([&] { return console->Click(Str("SideTab4")); }, 5000) &&
           QTest::qWaitFor([&] { return console->WidgetShown(Str("WaitList")); }, 5000);
  }
  // A customer notice for the room, accepted on the pop-up's keyboard: the console opens that
  // request in the waiting list.
  bool AcceptNotice(const QString& room) {
    const QJsonObject answer = sim->Call("POST", Str("/_sim/event"),
                                         {{Str("event"), Str("customer-request")}, {Str("room"), room}, {Str("name"), Str("Notice")}})
                                   .toObject();
    if (answer.value(Str("sent")).toInt() < 1) return false;
    if (!QTest::qWaitFor([] { return Shown() == 1; }, 8000)) return false;
    if (hv::SendBusMessage(Popup(), 0, kActivate, 0, 0).result != 1) return false;
    hv::SendBusMessage(Popup(), 0, kKeyDown, kVkEnter, 0);
    return true;
  }
  qsizetype ListRequests() { return sim->RequestsTo(kList).size(); }

  std::unique_ptr<e2e::Simulator> sim;
  std::unique_ptr<Console> console;
};

// The page coming up fetches the list with the agent's token and "the whole list"; the rows of
// a mixed answer are shown (the record without a guid is left out, the one without a telephone
// keeps its place); the refresh button and a customer event fetch it again.
TEST_F(WaitingListE2E, ListBodyRowsAndRefreshes) {
  ASSERT_TRUE(ShowWaitingPage());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ListRequests() >= 1; }, 8000)) << "no list request";
  const QJsonObject req = sim->RequestsTo(kList).at(0).toObject();
  const QJsonArray form = req.value(Str("form")).toArray();
  ASSERT_EQ(form.size(), 3) << qPrintable(req.value(Str("body")).toString());
  EXPECT_EQ(form.at(0).toArray().at(0).toString(), Str("agentId"));
  EXPECT_EQ(form.at(1).toArray().at(0).toString(), Str("page"));
  EXPECT_EQ(form.at(2).toArray().at(0).toString(), Str("pageSize"));
  const QString token = FormValue(sim->RequestsTo(Str("LoginOk.aspx")).at(0).toObject(), Str("encurid"));
  EXPECT_FALSE(token.isEmpty());
  EXPECT_EQ(FormValue(req, Str("agentId")), token);
  EXPECT_EQ(FormValue(req, Str("page")), Str("0"));
  EXPECT_EQ(FormValue(req, Str("pageSize")), Str("0"));
  EXPECT_TRUE(console->WaitLog(Str("GetSupportRequestList : 5 request(s), 1 without a guid skipped"), 5000));
  // One row per customer with a guid, each with its type's icon; the one who left is not listed.
  EXPECT_TRUE(console->WaitLog(Str("CWaitWndTabSupport : 5 row(s) shown (chat 1, PC 2, mobile 1, video 1, unknown 0)"), 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("WaitUpdated")); }, 3000));
  EXPECT_FALSE(console->WidgetShown(Str("WaitRetry")));

  qsizetype before = ListRequests();
  ASSERT_TRUE(console->Click(Str("WaitRefresh")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ListRequests() > before; }, 5000)) << "the refresh button fetched nothing";

  before = ListRequests();
  const QJsonObject sent = sim->Call("POST", Str("/_sim/event"),
                                     {{Str("event"), Str("customer-request")}, {Str("room"), Str("G-NEW")}, {Str("name"), Str("New")}})
                               .toObject();
  ASSERT_GE(sent.value(Str("sent")).toInt(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ListRequests() > before; }, 8000)) << "a customer event fetched nothing";
}

// A list page that does not answer shows the failed state with its retry, not "nobody waits".
TEST_F(WaitingListE2E, FailedListShowsRetry) {
  ASSERT_TRUE(sim->Configure(QJsonObject{{Str("page_answer"), QJsonObject{{kList, Str("drop")}}}}));
  ASSERT_TRUE(ShowWaitingPage());
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("WaitRetry")); }, 10000));
  ASSERT_TRUE(sim->Configure(QJsonObject{{Str("page_answer"), QJsonValue::Null}}));
  const qsizetype before = ListRequests();
  ASSERT_TRUE(console->Click(Str("WaitRetry")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ListRequests() > before && !console->WidgetShown(Str("WaitRetry")); }, 8000));
}

// A request the service refuses (the customer left) shows the service's message and no dialog;
// a detail no server answers shows the network message and no dialog.
TEST_F(WaitingListE2E, RefusedOrMissingDetailOpensNoDialog) {
  ASSERT_TRUE(ShowWaitingPage());
  ASSERT_TRUE(AcceptNotice(Str("G-LEFT")));
  const QString refused = LanguageText(Str("IDS_MSG_SUPPORT_CANCLE")) + Str("(806)");
  ASSERT_TRUE(console->WaitLog(MessageBoxLine(64, refused), 10000));
  const QJsonArray views = sim->RequestsTo(kView);
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(FormValue(views.at(0).toObject(), Str("guid")), Str("G-LEFT"));
  EXPECT_FALSE(FormValue(views.at(0).toObject(), Str("encurid")).isEmpty());
  EXPECT_FALSE(console->WidgetShown(Str("DlgSupport")));
  ASSERT_TRUE(console->PressEscapeOnBox());

  ASSERT_TRUE(sim->Configure(QJsonObject{{Str("page_answer"), QJsonObject{{kView, Str("drop")}}}}));
  ASSERT_TRUE(AcceptNotice(Str("G-MOB")));
  ASSERT_TRUE(console->WaitLog(MessageBoxLine(16, LanguageText(Str("IDS_MSG_NETWORK_ERROR"))), 10000));
  QTest::qWait(300);
  EXPECT_FALSE(console->WidgetShown(Str("DlgSupport")));
  EXPECT_TRUE(console->ViewerStarts().isEmpty());
}

// Start in the request's dialog, by support type: PC the test chat, mobile and video the test
// viewer with run type 4096, chat nothing; the list is fetched again after each start.
TEST_F(WaitingListE2E, StartByEverySupportType) {
  ASSERT_TRUE(ShowWaitingPage());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ListRequests() >= 1; }, 8000));
  const struct {
    const char* guid;
    int viewers, chats;
  } cases[] = {{"G-CHAT", 0, 0}, {"G-PC", 0, 1}, {"G-MOB", 1, 1}, {"G-VID", 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guid);
    const qsizetype lists = ListRequests();
    const qsizetype from = console->Log().size();
    ASSERT_TRUE(AcceptNotice(Str(c.guid)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("DlgSupport")); }, 10000)) << "no dialog";
    ASSERT_TRUE(console->Click(Str("DialogButton1031")));
    ASSERT_TRUE(console->WaitLog(Str("CWaitWndTabSupport : start of %1").arg(Str(c.guid)), 5000, from));
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->ViewerStarts().size() == c.viewers; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->ChatStarts().size() == c.chats; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ListRequests() > lists; }, 5000)) << "no refresh after the start";
    ASSERT_TRUE(QTest::qWaitFor([] { return Popup() == 0; }, 5000));
  }
  EXPECT_TRUE(console->WaitLog(Str("support type 1 starts nothing"), 1000));
  const QStringList viewer = console->ViewerStarts().at(0).arguments;
  EXPECT_FALSE(viewer.isEmpty());
}

}  // namespace

namespace {
// Run by hand under Xvfb: HV_SHOT_DISPLAY=:N DISPLAY=:N hv_e2e_tests --gtest_also_run_disabled_tests
// --gtest_filter=*WaitingListE2E*Screenshot* leaves the signed-in console's waiting list with rows in
// /tmp/hv-wait-rows.png, and with the list page failing in /tmp/hv-wait-failed.png.
TEST_F(WaitingListE2E, DISABLED_ScreenshotRowsAndFailed) {
  ASSERT_TRUE(sim->Configure(QJsonObject{{Str("waiting_count"), 40}}));
  ASSERT_TRUE(ShowWaitingPage());
  ASSERT_TRUE(console->WaitLog(Str("row(s) shown"), 8000));
  QTest::qWait(1500);
  QProcess::execute(Str("import"), {Str("-window"), Str("root"), Str("/tmp/hv-wait-rows.png")});
  ASSERT_TRUE(sim->Configure(QJsonObject{{Str("page_answer"), QJsonObject{{kList, Str("drop")}}}}));
  ASSERT_TRUE(console->Click(Str("WaitRefresh")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("WaitRetry")); }, 10000));
  QTest::qWait(800);
  QProcess::execute(Str("import"), {Str("-window"), Str("root"), Str("/tmp/hv-wait-failed.png")});
}
}  // namespace
