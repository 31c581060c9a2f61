// The CRM bridge against the real console: the driver program loads hv_crm and talks to the
// console's pipe; the viewer the console starts (the test viewer) reports its connection code
// (1315), the customer's connection (1304) and the close (1306) through its control socket.
#include "tests/e2e/ConsoleTest.h"
#include "tests/crmbridge/CrmDriverProcess.h"

#include <QFile>
#include <QTest>

#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::Console;
using hv::test::CrmDriverProcess;
using namespace Qt::StringLiterals;

const QString kData = u"agent@desk.example;;desk;;tok-1;;T-17;;"_s;

class CrmBridgeE2E : public e2e::ConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeConsole());
    console->SetEnv(u"HV_CRM_WAIT_MS"_s, u"6000"_s);
  }
  // Signed in, with the CRM pipe listening.
  void StartWithCrmPipe() {
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());
    ASSERT_TRUE(console->WaitLog(u"CRM pipe : listening"_s, 5000));
  }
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

  ASSERT_NO_FATAL_FAILURE(StartWithCrmPipe());
  EXPECT_EQ(d.Call({"Connect"}), u"300"_s);
  // The console publishes its next instance's name as this connection is taken; the second
  // Connect, before or after that, finds this one still open.
  ASSERT_TRUE(console->WaitLog(u"CRM pipe : new instance started"_s, 5000));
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
  EXPECT_TRUE(e2e::ControlCommand(viewer.controlPath, "send 1315 conncode=123-456-789 gateurl=gate.example:443", 8000)
                  .startsWith(u"ok"_s));
  EXPECT_EQ(d.Read(), u"100PFX:123-456-789;;gate.example:443"_s);
  // The ticket's data reached the session request.
  const QJsonArray asked = sim->RequestsTo(u"ZViewerWait.aspx"_s);
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(e2e::FormValue(asked.last().toObject(), u"supportDataTicketId"_s), u"T-17"_s);

  EXPECT_EQ(d.Call({"GetStatus", "T-17"}), u"104"_s);
  EXPECT_EQ(d.Call({"RunViewer", kData, "PFX:"}), u"403"_s);  // code delivered, customer not there yet
  EXPECT_EQ(console->ViewerStarts().size(), 1);
  EXPECT_TRUE(e2e::ControlCommand(viewer.controlPath, "send 1304", 8000).startsWith(u"ok"_s));
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.Call({"GetStatus", "T-17"}) == u"105"_s; }, 5000));
  EXPECT_TRUE(e2e::ControlCommand(viewer.controlPath, "send 1306", 8000).startsWith(u"ok"_s));
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.Call({"GetStatus", "T-17"}) == u"103"_s; }, 5000));

  // A viewer that never reports: "ready fail" after the (shortened) wait, and a code that comes
  // late does not answer the next request at once.
  EXPECT_EQ(d.Call({"RunViewer", kData, "PFX:"}), u"402"_s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->ViewerStarts().size() == 2; }, 5000));
  const Console::ViewerStart late = console->ViewerStarts().last();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(late.controlPath); }, 5000));
  EXPECT_TRUE(e2e::ControlCommand(late.controlPath, "send 1315 conncode=LATE-CODE gateurl=late.example", 8000)
                  .startsWith(u"ok"_s));
  ASSERT_TRUE(console->WaitLog(u"(no CRM request waits)"_s, 5000));
  d.Send({"RunViewer", kData, "PFX:"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->ViewerStarts().size() == 3; }, 15000));
  const Console::ViewerStart third = console->ViewerStarts().last();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(third.controlPath); }, 5000));
  EXPECT_TRUE(e2e::ControlCommand(third.controlPath, "send 1315 conncode=NEW-CODE gateurl=gate.example", 8000)
                  .startsWith(u"ok"_s));
  EXPECT_EQ(d.Read(), u"100PFX:NEW-CODE;;gate.example"_s);
}

TEST_F(CrmBridgeE2E, EachLibraryGetsAnInstanceOfItsOwnAndLearnsOfTheLogout) {
  ASSERT_NO_FATAL_FAILURE(StartWithCrmPipe());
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
  // The other library's connect published a newer name; this one's instance still serves, so
  // it stays connected to it.
  EXPECT_EQ(d.Call({"Connect"}), u"302"_s);
  EXPECT_EQ(d.Call({"GetStatus", "T-1"}), u"102"_s);
}
