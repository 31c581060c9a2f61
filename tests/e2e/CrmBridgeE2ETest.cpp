// The CRM bridge against the real console: the driver program loads hv_crm and talks to the
// console's pipe; the viewer the console starts (the test viewer) reports its connection code
// (1315), the customer's connection (1304) and the close (1306) through its control socket.
#include "tests/e2e/ConsoleHarness.h"
#include "tests/crmbridge/CrmDriverProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTest>

#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using hv::test::CrmDriverProcess;
using namespace Qt::StringLiterals;

QString Control(const QString& socket, const QByteArray& line) {
  QLocalSocket s;
  s.connectToServer(socket);
  if (!s.waitForConnected(3000)) return u"(no control socket)"_s;
  s.write(line + '\n');
  s.flush();
  QDeadlineTimer deadline(8000);
  while (!s.canReadLine() && !deadline.hasExpired()) s.waitForReadyRead(20);
  return QString::fromUtf8(s.readLine()).trimmed();
}

const QString kData = u"agent@desk.example;;desk;;tok-1;;T-17;;"_s;

class CrmBridgeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<e2e::Simulator>();
    ASSERT_TRUE(sim->Started()) << qPrintable(sim->Error());
    console = std::make_unique<Console>(sim->HttpPort());
    console->WriteSettings(0x3);
    console->SetEnv(u"HV_CRM_WAIT_MS"_s, u"6000"_s);
  }
  void TearDown() override {
    if (HasFailure() && console) std::cerr << qPrintable(console->Log().right(6000));
    console.reset();
    sim.reset();
  }
  bool StartSignedIn() {
    return console->Start({AutoLoginArg(u"demo"_s, u"demo1234"_s)}) &&
           console->WaitLog(u"CMainFrame::EnterStep(3)"_s, 25000) && console->WaitLog(u"CRM pipe : listening"_s, 5000);
  }
  std::unique_ptr<e2e::Simulator> sim;
  std::unique_ptr<Console> console;
};

}  // namespace

TEST_F(CrmBridgeE2E, TicketFromRunViewerToClose) {
  CrmDriverProcess d(console->ConfigDir(), 20000);
  // No console yet: nothing published.
  EXPECT_EQ(d.Call({"Connect"}), u"101"_s);
  EXPECT_EQ(d.Call({"GetStatus", "T-17"}), u"101"_s);
  EXPECT_EQ(d.Call({"GetReadyType"}), u"303"_s);
  EXPECT_EQ(d.Call({"CRMFunc2"}), u"-1"_s);
  EXPECT_EQ(d.Call({"Bogus"}), u"-1"_s);

  ASSERT_TRUE(StartSignedIn());
  EXPECT_EQ(d.Call({"Connect"}), u"300"_s);
  EXPECT_EQ(d.Call({"Connect"}), u"302"_s);
  bool numeric = false;
  d.Call({"GetReadyType"}).toInt(&numeric);
  EXPECT_TRUE(numeric);
  EXPECT_EQ(d.Call({"GetStatus", "no-such-ticket"}), u"103"_s);

  // RunViewer blocks until the viewer reports its code.
  d.Send({"RunViewer", kData, "PFX:"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->ViewerStarts().isEmpty(); }, 15000));
  const Console::ViewerStart viewer = console->ViewerStarts().first();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(viewer.controlPath); }, 5000));
  EXPECT_TRUE(Control(viewer.controlPath, "send 1315 conncode=123-456-789 gateurl=gate.example:443").startsWith(u"ok"_s));
  EXPECT_EQ(d.Read(), u"100PFX:123-456-789;;gate.example:443"_s);
  // The ticket's data reached the session request.
  const QJsonArray asked = sim->RequestsTo(u"ZViewerWait.aspx"_s);
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(e2e::FormValue(asked.last().toObject(), u"supportDataTicketId"_s), u"T-17"_s);

  EXPECT_EQ(d.Call({"GetStatus", "T-17"}), u"104"_s);
  EXPECT_EQ(d.Call({"RunViewer", kData, "PFX:"}), u"403"_s);  // code delivered, customer not there yet
  EXPECT_EQ(console->ViewerStarts().size(), 1);
  EXPECT_TRUE(Control(viewer.controlPath, "send 1304").startsWith(u"ok"_s));
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.Call({"GetStatus", "T-17"}) == u"105"_s; }, 5000));
  EXPECT_TRUE(Control(viewer.controlPath, "send 1306").startsWith(u"ok"_s));
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.Call({"GetStatus", "T-17"}) == u"103"_s; }, 5000));

  // A viewer that never reports: "ready fail" after the (shortened) wait, and a code that comes
  // late does not answer the next request at once.
  EXPECT_EQ(d.Call({"RunViewer", kData, "PFX:"}), u"402"_s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->ViewerStarts().size() == 2; }, 5000));
  const Console::ViewerStart late = console->ViewerStarts().last();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(late.controlPath); }, 5000));
  EXPECT_TRUE(Control(late.controlPath, "send 1315 conncode=LATE-CODE gateurl=late.example").startsWith(u"ok"_s));
  ASSERT_TRUE(console->WaitLog(u"(no CRM request waits)"_s, 5000));
  d.Send({"RunViewer", kData, "PFX:"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->ViewerStarts().size() == 3; }, 15000));
  const Console::ViewerStart third = console->ViewerStarts().last();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(third.controlPath); }, 5000));
  EXPECT_TRUE(Control(third.controlPath, "send 1315 conncode=NEW-CODE gateurl=gate.example").startsWith(u"ok"_s));
  EXPECT_EQ(d.Read(), u"100PFX:NEW-CODE;;gate.example"_s);
}

TEST_F(CrmBridgeE2E, EachLibraryGetsAnInstanceOfItsOwnAndLearnsOfTheLogout) {
  ASSERT_TRUE(StartSignedIn());
  CrmDriverProcess d(console->ConfigDir(), 20000);
  ASSERT_EQ(d.Call({"Connect"}), u"300"_s);
  ASSERT_TRUE(console->WaitLog(u"CRM pipe : new instance started"_s, 5000));
  // A second library (another tab of the plug-in) gets the fresh instance.
  CrmDriverProcess other(console->ConfigDir(), 20000);
  EXPECT_EQ(other.Call({"Connect"}), u"300"_s);
  EXPECT_EQ(other.Call({"GetStatus", "T-1"}), u"103"_s);
  EXPECT_EQ(d.Call({"GetStatus", "T-1"}), u"103"_s);
  // After a logout the pipe still serves and says the agent is not signed in.
  ASSERT_TRUE(console->Post(0x0111, 2013));  // the tray's logout
  QString status;
  for (int i = 0; i < 150 && status != u"102"_s; ++i) {
    status = d.Call({"GetStatus", "T-1"});
    if (status != u"102"_s) QThread::msleep(100);
  }
  EXPECT_EQ(status, u"102"_s);
  EXPECT_EQ(d.Call({"GetReadyType"}), u"102"_s);
  // The other library's connect published a newer name: this one moves to it.
  EXPECT_EQ(d.Call({"Connect"}), u"300"_s);
}
