// Starting a viewer session with the real console against the simulator: a running viewer asks
// for a new session (1330), the console asks the service for the room on its launch worker,
// writes the parameter file and starts HVViewer (the test viewer) with one argument; the new
// viewer is listed and handed to the viewer that asked. A 9999 answer starts nothing.
#include "tests/e2e/ConsoleTest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::Console;
using e2e::FormValue;

QString Str(const char* s) { return QString::fromUtf8(s); }

// A viewer already running: it does not announce itself, it only asks for the new session.
class Requester {
 public:
  explicit Requester(const QString& dir) {
    m_record = dir + Str("/requester.jsonl");
    m_control = dir + Str("/requester.sock");
    m_proc.start(Str(HV_TESTVIEWER_PATH), {Str("--hv-announce"), Str("none"), Str("--hv-record"), m_record,
                                           Str("--hv-lifetime"), Str("90"), Str("--hv-control"), m_control});
    QByteArray out;
    for (int i = 0; i < 100 && !out.contains("READY"); ++i) {
      m_proc.waitForReadyRead(100);
      out += m_proc.readAllStandardOutput();
    }
    m_ready = out.contains("READY");
  }
  ~Requester() {
    m_proc.kill();
    m_proc.waitForFinished(3000);
  }
  bool Ready() const { return m_ready; }
  QString Command(const QByteArray& line) { return e2e::ControlCommand(m_control, line, 8000); }
  QString Record() const {
    QFile f(m_record);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private:
  QProcess m_proc;
  QString m_record, m_control;
  bool m_ready = false;
};

class SessionLaunchE2E : public e2e::ConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeConsole());
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());
    requester = std::make_unique<Requester>(console->RootDir());
    ASSERT_TRUE(requester->Ready());
  }
  void TearDown() override {
    requester.reset();
    ConsoleTest::TearDown();
  }
  std::unique_ptr<Requester> requester;
};

TEST_F(SessionLaunchE2E, RePrepareStartsTheViewerWithItsPrivateFileAndListsIt) {
  ASSERT_TRUE(requester->Command("send RM_VIEWER_RE_PREPARE").startsWith(Str("ok delivered=1")));
  ASSERT_TRUE(console->WaitLog(Str("StartSupportNew : RunViewer"), 15000));
  QTest::qWait(100);
  ASSERT_FALSE(console->Log().contains(Str("StartSupportNew : RunViewer Fail")));

  const QJsonArray asked = sim->RequestsTo(Str("ZViewerWait.aspx"));
  ASSERT_EQ(asked.size(), 1);
  const QString guid = FormValue(asked.at(0).toObject(), Str("guid"));
  EXPECT_EQ(FormValue(asked.at(0).toObject(), Str("room_id")), QString());  // a new room
  EXPECT_EQ(guid.size(), 38);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->ViewerStarts().isEmpty(); }, 5000));
  const QList<Console::ViewerStart> starts = console->ViewerStarts();
  ASSERT_EQ(starts.size(), 1);
  // One argument, naming the file; the parameters themselves never on the command line.
  ASSERT_EQ(starts[0].arguments.size(), 1) << qPrintable(starts[0].arguments.join(Str(" | ")));
  const QString arg = starts[0].arguments[0];
  ASSERT_TRUE(arg.startsWith(Str("-FILEDATA;")) && arg.endsWith(Str(";"))) << qPrintable(arg);
  const QString path = arg.mid(10, arg.size() - 11);

  const QFileInfo info(path);
  ASSERT_TRUE(info.isFile()) << qPrintable(path);
  EXPECT_EQ(info.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFile::Permissions());
  EXPECT_TRUE(info.permissions() & QFile::ReadOwner);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_GE(bytes.size(), 4);
  ASSERT_EQ(bytes.size() % 2, 0);
  // UTF-16LE, no byte-order mark, one zero unit at the end and none before it.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  EXPECT_EQ(text.indexOf(QChar(0)), text.size() - 1);
  EXPECT_NE(text.at(0), QChar(0xFEFF));
  EXPECT_TRUE(text.startsWith(Str("<AGENT_HANDLE>")));
  EXPECT_TRUE(text.contains(Str("<RUNTYPE>0</RUNTYPE>")));
  EXPECT_TRUE(text.contains(Str("<VIEWER_GUID>") + guid + Str("</VIEWER_GUID>")));
  EXPECT_TRUE(text.contains(Str("<ROOM_ID>RM0000")));

  // The viewer announces itself, is listed, and is handed to the viewer that asked (1331).
  ASSERT_TRUE(console->WaitLog(Str("CopyData RM_VIEWER_CONNECT (GUID = ") + guid + Str(")"), 10000));
  ASSERT_TRUE(console->WaitLog(Str("CDlgSessionWnd : 1 session(s) shown"), 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return requester->Record().contains(Str("\"id\":1331")); }, 5000));
  EXPECT_TRUE(requester->Record().contains(guid));
}

TEST_F(SessionLaunchE2E, RejectedSessionStartsNothingAndEndsTheSessionState) {
  ASSERT_TRUE(sim->Configure(QJsonObject{{Str("session_retcode"), 9999}}));
  ASSERT_TRUE(requester->Command("send RM_VIEWER_RE_PREPARE").startsWith(Str("ok delivered=1")));
  ASSERT_TRUE(console->WaitLog(Str("StartSupportNew : RunViewer Fail !!"), 15000));
  EXPECT_TRUE(console->Log().contains(Str("session rejected by the service (RETCODE 9999)")));
  EXPECT_TRUE(console->Log().contains(Str("AgentSessionState = 4")));
  // Asked once: a refusal is never asked again of another server.
  EXPECT_EQ(sim->RequestsTo(Str("ZViewerWait.aspx")).size(), 1);
  QTest::qWait(500);
  EXPECT_TRUE(console->ViewerStarts().isEmpty());
  EXPECT_EQ(console->CountLog(Str("CMainFrame::MessageBox(")), 0) << "the rejection ends the session; no box";
}

}  // namespace
