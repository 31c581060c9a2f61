// What the SessionServer pushes, end to end: the real console signed in on the simulator, events
// pushed by name, the notification pop-up found on the message bus by its window name and driven
// with its keyboard, the test viewer started by the console's own launch.
#include "tests/e2e/ConsoleHarness.h"

#include "platform/MessageBus.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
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
const QString kWorkStep = Str("CMainFrame::EnterStep(3)");
constexpr quint32 kActivate = 0x0006, kKeyDown = 0x0100, kShownCount = 0x0400 + 1;
constexpr quint64 kVkEnter = 0x0D;

hv::WindowHandle Popup() { return hv::FindWindow(QString(), Str("NotifyPopup")); }

// Notices the pop-up shows; -1 while it has no window.
int Shown() {
  const hv::WindowHandle h = Popup();
  if (!h) return -1;
  const hv::BusSendResult r = hv::SendBusMessage(h, 0, kShownCount, 0, 0);
  return r.delivered ? int(r.result) : -1;
}

QString ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The parameter file of a viewer start, as text.
QString ParameterText(const Console::ViewerStart& start) {
  const QString arg = start.arguments.value(0);
  QFile f(arg.mid(10, arg.size() - 11));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  const QByteArray bytes = f.readAll();
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

QString Between(const QString& text, const QString& tag) {
  const QString open = Str("<") + tag + Str(">");
  const qsizetype a = text.indexOf(open);
  const qsizetype b = text.indexOf(Str("</") + tag + Str(">"), a);
  return a < 0 || b < 0 ? QString() : text.mid(a + open.size(), b - a - open.size());
}

class NotifyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<e2e::Simulator>();
    ASSERT_TRUE(sim->Started()) << qPrintable(sim->Error());
    // Mobile requests: accepting one starts the viewer.
    ASSERT_TRUE(sim->Configure(QJsonObject{{Str("request_detail"), QJsonObject{{Str("supportType"), Str("4")}}}}));
    console = std::make_unique<Console>(sim->HttpPort());
    console->WriteSettings(0x3);
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
    ASSERT_TRUE(console->WaitLog(kWorkStep, 25000)) << "the console never reached the work step";
  }
  void TearDown() override {
    if (HasFailure() && console) std::cerr << qPrintable(console->Log().right(8000));
    console.reset();
    sim.reset();
  }
  bool Push(const QJsonObject& event) {
    const QJsonObject answer = sim->Call("POST", Str("/_sim/event"), event).toObject();
    if (answer.value(Str("sent")).toInt() < 1) std::cerr << "push refused: " << QJsonDocument(answer).toJson().constData() << "\n";
    return answer.value(Str("sent")).toInt() >= 1;
  }
  bool PushCustomer(const QString& room, const QString& name = Str("Kim Minji")) {
    return Push({{Str("event"), Str("customer-request")}, {Str("room"), room}, {Str("name"), name}});
  }
  bool PushTransfer(const QString& room) {
    return Push({{Str("event"), Str("transfer")}, {Str("room"), room}, {Str("st_type"), 2}});
  }
  // The request's dialog of the waiting list: its Start.
  bool StartFromDialog() {
    return QTest::qWaitFor([&] { return console->WidgetShown(Str("DlgSupport")); }, 10000) &&
           console->Click(Str("DialogButton1031"));
  }
  static bool WaitShown(int count, int ms = 8000) { return QTest::qWaitFor([&] { return Shown() == count; }, ms); }

  std::unique_ptr<e2e::Simulator> sim;
  std::unique_ptr<Console> console;
};

// The accept on the pop-up's keyboard opens the request in the waiting list, which reads the
// request's detail and shows it; its Start starts the viewer.
TEST_F(NotifyE2E, CustomerRequestShowsThePopupAndTheKeyboardAcceptStartsTheViewer) {
  ASSERT_TRUE(PushCustomer(Str("RM-E2E-1")));
  ASSERT_TRUE(WaitShown(1)) << "no pop-up with one notice";
  ASSERT_TRUE(hv::SendBusMessage(Popup(), 0, kActivate, 0, 0).result == 1);
  // The last notice answered closes the pop-up's bus window: the key's answer may not come back.
  hv::SendBusMessage(Popup(), 0, kKeyDown, kVkEnter, 0);
  ASSERT_TRUE(StartFromDialog());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->ViewerStarts().isEmpty(); }, 15000)) << "no viewer started";
  const QJsonArray detail = sim->RequestsTo(Str("SupportRequestView.aspx"));
  ASSERT_EQ(detail.size(), 1);
  EXPECT_EQ(FormValue(detail.at(0).toObject(), Str("guid")), Str("RM-E2E-1"));
  const QString params = ParameterText(console->ViewerStarts().at(0));
  EXPECT_EQ(Between(params, Str("RUNTYPE")), Str("4096")) << qPrintable(params.left(400));
  // The answered notice is gone; nothing else is left on screen.
  EXPECT_TRUE(QTest::qWaitFor([] { return Popup() == 0; }, 5000));
}

// 323 withdraws a request: its notice goes, the others stay; the last one closes the pop-up.
TEST_F(NotifyE2E, WithdrawnRequestRemovesItsNotice) {
  ASSERT_TRUE(PushCustomer(Str("RM-W1"), Str("Lee Withdrawn")));
  ASSERT_TRUE(PushCustomer(Str("RM-W2"), Str("Park Stays")));
  ASSERT_TRUE(WaitShown(2));
  ASSERT_TRUE(Push({{Str("event"), Str("customer-withdrawn")}, {Str("room"), Str("RM-W1")}}));
  ASSERT_TRUE(WaitShown(1)) << "the withdrawn notice stayed";
  ASSERT_TRUE(console->WaitLog(Str("CMainControl::CustomerNotify Reject RoomID = RM-W1"), 3000));
  ASSERT_TRUE(Push({{Str("event"), Str("customer-withdrawn")}, {Str("room"), Str("RM-W2")}}));
  EXPECT_TRUE(QTest::qWaitFor([] { return Popup() == 0; }, 5000)) << "an empty pop-up stayed on screen";
}

// A second transfer request for a room already asked about is dropped; logging out answers the
// two pending transfers with rejections while the session token still holds, before the logout.
TEST_F(NotifyE2E, TransfersShowOneNoticePerRoomAndLogoutRejectsThemFirst) {
  ASSERT_TRUE(PushTransfer(Str("RM-T1")));
  ASSERT_TRUE(PushTransfer(Str("RM-T1")));
  ASSERT_TRUE(PushTransfer(Str("RM-T2")));
  ASSERT_TRUE(WaitShown(2));
  QTest::qWait(300);
  EXPECT_EQ(Shown(), 2) << "the second request for RM-T1 was shown";

  ASSERT_TRUE(console->Post(0x0111, 2013));  // the tray's logout
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sim->RequestsTo(Str("Logout.aspx")).isEmpty(); }, 10000));
  QStringList order;
  for (const QJsonValue& v : sim->Requests()) {
    const QString path = v.toObject().value(Str("path")).toString();
    if (path.endsWith(Str("SessionTransferConfirm.aspx")))
      order << Str("reject") + FormValue(v.toObject(), Str("sr_query"));
    if (path.endsWith(Str("Logout.aspx"))) order << Str("logout");
  }
  EXPECT_EQ(order, (QStringList{Str("reject0"), Str("reject0"), Str("logout")}));
  EXPECT_TRUE(QTest::qWaitFor([] { return Popup() == 0; }, 5000));
}

// A reconnect of STType 4 asks the room's old viewer to close (1306), posts the close page and
// starts a new viewer with run type 1024; STType 7 does none of it.
TEST_F(NotifyE2E, ReconnectClosesTheOldViewerAndStartsANewOne) {
  ASSERT_TRUE(PushCustomer(Str("RM-R1")));
  ASSERT_TRUE(WaitShown(1));
  ASSERT_TRUE(hv::SendBusMessage(Popup(), 0, kActivate, 0, 0).result == 1);
  // The last notice answered closes the pop-up's bus window: the key's answer may not come back.
  hv::SendBusMessage(Popup(), 0, kKeyDown, kVkEnter, 0);
  ASSERT_TRUE(StartFromDialog());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->ViewerStarts().isEmpty(); }, 15000));
  const Console::ViewerStart old = console->ViewerStarts().at(0);
  const QString room = Between(ParameterText(old), Str("ROOM_ID"));
  ASSERT_FALSE(room.isEmpty());
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 1 session(s) shown"), 10000));

  const QString newGuid = Str("{0A1B2C3D-0000-4000-8000-00000000E2E7}");
  ASSERT_TRUE(Push({{Str("event"), Str("reconnect")}, {Str("kill_room"), room}, {Str("viewer_guid"), newGuid},
                    {Str("st_type"), 7}}));
  ASSERT_TRUE(console->WaitLog(Str("HostReconnectInfo STType : 7"), 5000));
  QTest::qWait(500);
  EXPECT_EQ(console->ViewerStarts().size(), 1);
  EXPECT_TRUE(sim->RequestsTo(Str("MobileViewerClose.aspx")).isEmpty());
  EXPECT_FALSE(ReadFile(old.recordFile).contains(Str("\"id\":1306")));

  ASSERT_TRUE(Push({{Str("event"), Str("reconnect")}, {Str("kill_room"), room}, {Str("viewer_guid"), newGuid},
                    {Str("st_type"), 4}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(old.recordFile).contains(Str("\"id\":1306")); }, 10000))
      << "the old viewer was not asked to close";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sim->RequestsTo(Str("MobileViewerClose.aspx")).isEmpty(); }, 10000));
  const QJsonObject close = sim->RequestsTo(Str("MobileViewerClose.aspx")).at(0).toObject();
  EXPECT_EQ(FormValue(close, Str("room_id")), room);
  EXPECT_EQ(FormValue(close, Str("caller")), Str("viewer"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->ViewerStarts().size() == 2; }, 15000)) << "no new viewer";
  const QString params = ParameterText(console->ViewerStarts().at(1));
  EXPECT_EQ(Between(params, Str("RUNTYPE")), Str("1024"));
  EXPECT_EQ(Between(params, Str("VIEWER_GUID")), newGuid);
}

// The agent-kill command logs out without a question and says why; 621 shows the urgent notice.
TEST_F(NotifyE2E, AgentKillLogsOutWithItsMessageAndUrgentNoticeShowsItsWindow) {
  ASSERT_TRUE(Push({{Str("event"), Str("notice-page")}}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return console->WindowShown(Str("NotifyDlgEmer")); }, 10000))
      << "the urgent notice window is not on screen";

  ASSERT_TRUE(Push({{Str("event"), Str("agent-kill")}}));
  ASSERT_TRUE(console->WaitLog(MessageBoxLine(64, LanguageText(Str("IDS_MSG_LOGGED_OUT_BY_ANOTHER_USER"))), 10000));
  EXPECT_EQ(sim->RequestsTo(Str("Logout.aspx")).size(), 1);
  EXPECT_TRUE(console->WaitLog(Str("CMainFrame::EnterStep(2)"), 5000));
}

// Hundreds of customer requests at once: every one is counted, the console still answers at once.
TEST_F(NotifyE2E, FloodOfRequestsIsCountedAndTheConsoleStaysResponsive) {
  constexpr int kCount = 300;
  const QJsonObject answer = sim->SessionServer(Str("flood"), {{Str("count"), kCount}});
  ASSERT_EQ(answer.value(Str("sent")).toInt(), kCount);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->CountLog(Str("CMainFrame : notice ")) == kCount; }, 30000))
      << console->CountLog(Str("CMainFrame : notice ")) << " notices shown";
  ASSERT_TRUE(WaitShown(kCount, 5000)) << Shown();
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(Shown(), kCount);
  EXPECT_LT(t.elapsed(), 1000) << "the pop-up answered slowly";
  // Withdrawing one of them takes exactly that one away.
  ASSERT_TRUE(Push({{Str("event"), Str("customer-withdrawn")}, {Str("room"), Str("FL000007")}}));
  EXPECT_TRUE(WaitShown(kCount - 1));
}

}  // namespace
