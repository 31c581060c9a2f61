// The test viewer and test chat programs as separate processes, against a bus window of this test
// that stands in for the console's main window.
#include "agent/session/CopyDataDecoder.h"
#include "platform/MessageBus.h"
#include "platform/WindowMessages.h"
#include "tests/TestEnvironment.h"
#include "tests/TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Creates one QCoreApplication on the first call and keeps it for the rest of the process; it is
// never deleted. SetUp calls this so every test finds the application already in place.
QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "hv_test_peer_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

// Passes through to the shared helper, with 8000 ms as the default timeout.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 8000) { return hvtest::SpinUntil(done, timeoutMs); }

struct Received {
  hv::WindowHandle sender;
  quint32 id;
  QByteArray block;
};

// Each test gets a fresh TestEnvironment and a console bus window with the console's class and
// title. The window records every copy-data message it receives and answers each with 1. Peers
// started here are killed in TearDown if they are still running.
class TestPeerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    m_env = std::make_unique<TestEnvironment>();
    m_console = std::make_unique<hv::BusWindow>(QStringLiteral("Afx:400000:0"), QStringLiteral("Helvora Agent"));
    // Returning 1 is the result peers see. The close test and the control test check for exactly
    // this value.
    m_console->SetCopyDataHandler([this](hv::WindowHandle from, quint32 id, const QByteArray& data) {
      m_received.push_back({from, id, data});
      return 1;
    });
    ASSERT_TRUE(m_console->Open());
  }

  // Kills any peer still running, so that a failed assertion does not leave processes behind. Each
  // kill waits up to 3 s for the process to end.
  void TearDown() override {
    for (auto& p : m_peers) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(3000);
      }
    }
  }

  // The record file and control socket live in the test's environment folder, and every peer of
  // one test shares them.
  QString Record() const { return m_env->Path() + QStringLiteral("/record.jsonl"); }
  QString Control() const { return m_env->Path() + QStringLiteral("/control.sock"); }

  // Starts a peer and waits until it has announced itself; returns its window.
  hv::WindowHandle Start(const char* program, QStringList args) {
    args << QStringLiteral("--hv-record") << Record() << QStringLiteral("--hv-control") << Control()
         << QStringLiteral("--hv-lifetime") << QStringLiteral("60");
    auto p = std::make_unique<QProcess>();
    // Forwarding stderr shows the peer's diagnostics in the test output, while stdout stays
    // readable for the READY line.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QString::fromUtf8(program), args);
    // The raw pointer stays valid after the move because m_peers owns the process until the
    // fixture ends.
    QProcess* raw = p.get();
    m_peers.push_back(std::move(p));
    QByteArray out;
    // Output is gathered until a complete line containing READY has arrived. Checking NotRunning
    // as well stops the wait early when the peer dies, instead of running out the whole timeout.
    const bool ready = SpinUntil([&] {
      out += raw->readAllStandardOutput();
      return (out.contains("READY") && out.endsWith('\n')) || raw->state() == QProcess::NotRunning;
    });
    EXPECT_TRUE(ready && out.contains("READY")) << out.constData();
    const qsizetype at = out.indexOf("handle=");
    // Returns 0 when no "handle=" appears or when the text after it up to the next space does not
    // convert to a number.
    return at < 0 ? 0 : out.mid(at + 7).split(' ').value(0).toUInt();
  }

  // Reads the record file as one JSON object per line and skips empty lines. A missing file gives
  // an empty list.
  QList<QJsonObject> Records() const {
    QList<QJsonObject> list;
    QFile f(Record());
    if (!f.open(QIODevice::ReadOnly)) return list;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (!line.isEmpty()) list << QJsonDocument::fromJson(line).object();
    return list;
  }

  // Returns the ids in the order they arrived, which is what the tests compare against.
  std::vector<quint32> ReceivedIds() const {
    std::vector<quint32> ids;
    for (const Received& r : m_received) ids.push_back(r.id);
    return ids;
  }

  // One command over the control socket; the peer's one-line answer.
  QString Command(const QByteArray& line) {
    // Connects on the first command and reuses that connection for every later command in the same
    // test.
    if (m_control.state() != QLocalSocket::ConnectedState) {
      m_control.connectToServer(Control());
      if (!m_control.waitForConnected(3000)) return QStringLiteral("(no control socket)");
    }
    m_control.write(line + '\n');
    m_control.flush();
    // Waits up to 8 s for a whole answer line. Events are processed meanwhile because a send's
    // answer reports delivery and result, and those depend on the console's handler having run. If
    // the wait runs out, readLine returns nothing and the caller gets an empty string.
    QDeadlineTimer deadline(8000);
    while (!m_control.canReadLine() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);  // the console may get sends meanwhile
      m_control.waitForReadyRead(10);
    }
    return QString::fromUtf8(m_control.readLine()).trimmed();
  }

  std::unique_ptr<TestEnvironment> m_env;
  std::unique_ptr<hv::BusWindow> m_console;
  std::vector<Received> m_received;
  std::vector<std::unique_ptr<QProcess>> m_peers;
  QLocalSocket m_control;
};

// Writes the same UTF-16 layout with a zero terminator as the viewer expects. The name is fixed,
// so a second call in the same folder overwrites the first file.
QString ParameterFile(const QString& folder, const QString& text) {
  const QString path = folder + QStringLiteral("/Rviewer.tmp");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2) + QByteArray(2, '\0'));
  return path;
}

// The decoy has the same class and title as the console and counts whatever it receives. It must
// get nothing, and the console must receive 1301, 1302 and 1304 in that order, each from the
// viewer's own window.
TEST_F(TestPeerProcess, ViewerAnnouncesItselfToTheConsoleNamedInItsParameterFile) {
  // A second window with the console's title: the viewer must use AGENT_HANDLE, not the title.
  hv::BusWindow decoy(QStringLiteral("Afx:400000:0"), QStringLiteral("Helvora Agent"));
  int decoyGot = 0;
  decoy.SetCopyDataHandler([&](hv::WindowHandle, quint32, const QByteArray&) { return ++decoyGot; });
  ASSERT_TRUE(decoy.Open());

  // AGENT_HANDLE carries the console window's handle number, and this is the only way the viewer
  // can tell the two windows apart.
  const QString file = ParameterFile(
      m_env->Path(), QStringLiteral("<AGENT_HANDLE>%1</AGENT_HANDLE><RUNTYPE>0</RUNTYPE><VIEWER_GUID>{11111111-2222-3333-"
                                    "4444-555555555555}</VIEWER_GUID><RETCODE>100</RETCODE><ROOM_ID>room-42</ROOM_ID>"
                                    "<CONN_NO>98765432101</CONN_NO>")
                         .arg(m_console->Handle()));
  const hv::WindowHandle viewer = Start(HV_TEST_VIEWER, {QStringLiteral("-FILEDATA;%1;").arg(file),
                                                         QStringLiteral("--hv-name"), QStringLiteral("Jane Doe")});
  ASSERT_NE(viewer, 0u);
  ASSERT_TRUE(SpinUntil([&] { return m_received.size() >= 3; }));
  EXPECT_EQ(ReceivedIds(), (std::vector<quint32>{1301, 1302, 1304}));
  EXPECT_EQ(decoyGot, 0);
  for (const Received& r : m_received) EXPECT_EQ(r.sender, viewer);

  // The second message is the 1302 record. Its key is the ROOM_ID, and its customer name comes
  // from the --hv-name switch.
  const hv::copydata::Decoded ready = hv::copydata::DecodeCopyData(1302, m_received[1].block);
  ASSERT_TRUE(ready.Ok()) << qPrintable(ready.reason);
  EXPECT_EQ(ready.Key(), QStringLiteral("room-42"));
  const auto* info = ready.Get<hv::copydata::ViewerInfo>();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GUID, QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
  EXPECT_EQ(info->CustomerName, QStringLiteral("Jane Doe"));
  EXPECT_EQ(info->ConnCode, QStringLiteral("98765432101"));
  EXPECT_EQ(info->ListKind(), 2);

  const QList<QJsonObject> records = Records();
  ASSERT_FALSE(records.isEmpty());
  // The first record is the start event, carrying the parameters as parsed.
  EXPECT_EQ(records[0][QStringLiteral("event")].toString(), QStringLiteral("start"));
  EXPECT_EQ(records[0][QStringLiteral("params")][QStringLiteral("RUNTYPE")].toString(), QStringLiteral("0"));
}

// The name a viewer announces: the customer the session answer names, else the mobile key, else
// the stand-in default.
TEST_F(TestPeerProcess, ViewerAnnouncesTheCustomerItsParametersName) {
  struct Case {
    const char* params;
    const char* name;
  };
  // clientName is used when present. An empty clientName falls back to MOBILE_KEY, and with
  // neither the default name is used.
  const Case cases[] = {
      {"<MOBILE_KEY>010-1234</MOBILE_KEY><ROOM_ID>r</ROOM_ID><clientName>Kim Minji</clientName>", "Kim Minji"},
      {"<MOBILE_KEY>010-1234</MOBILE_KEY><ROOM_ID>r</ROOM_ID><clientName></clientName>", "010-1234"},
      {"<ROOM_ID>r</ROOM_ID>", "Test customer"},
  };
  for (const Case& c : cases) {
    // Messages are cleared for each case, so index 1 is this peer's 1302 record.
    m_received.clear();
    Start(HV_TEST_VIEWER, {QStringLiteral("-FILEDATA;%1;").arg(QString::fromUtf8(c.params))});
    ASSERT_TRUE(SpinUntil([&] { return m_received.size() >= 2; })) << c.name;
    const hv::copydata::Decoded ready = hv::copydata::DecodeCopyData(1302, m_received[1].block);
    ASSERT_TRUE(ready.Ok()) << qPrintable(ready.reason);
    const auto* info = ready.Get<hv::copydata::ViewerInfo>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->CustomerName, QString::fromUtf8(c.name));
    // Each peer is stopped before the next case so that its messages cannot mix with the next
    // one's.
    m_peers.back()->kill();
    m_peers.back()->waitForFinished(3000);
  }
}

TEST_F(TestPeerProcess, ChatWithoutParametersFindsTheConsoleByTitleAndAnnouncesItsRoom) {
  const hv::WindowHandle chat = Start(HV_TEST_CHAT, {QStringLiteral("RoomID=room-9;ChatGUID={C};CustomerName=Kim")});
  ASSERT_NE(chat, 0u);
  ASSERT_TRUE(SpinUntil([&] { return m_received.size() >= 2; }));
  EXPECT_EQ(ReceivedIds(), (std::vector<quint32>{1201, 1209}));
  const hv::copydata::Decoded connect = hv::copydata::DecodeCopyData(1209, m_received[1].block);
  ASSERT_TRUE(connect.Ok());
  const auto* rec = connect.Get<hv::copydata::ChatSessionRecord>();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->RoomID, QStringLiteral("room-9"));
  EXPECT_EQ(rec->ChatGUID, QStringLiteral("{C}"));
  EXPECT_EQ(rec->CustomerName, QStringLiteral("Kim"));
}

// The viewer ends on 1306 and reports 1306, while the chat ends on 1204 and reports 1210. Each
// first receives the other's close id, records it and must keep running. The record file is
// removed per case so only this peer's records are read.
TEST_F(TestPeerProcess, EachPeerEndsOnItsOwnCloseOnlyAndReportsIt) {
  const struct {
    const char* program;
    QStringList args;
    quint32 close;
    quint32 otherClose;
    quint32 report;
  } cases[] = {
      {HV_TEST_VIEWER, {QStringLiteral("-FILEDATA;<ROOM_ID>r1</ROOM_ID>;")}, 1306, 1204, 1306},
      {HV_TEST_CHAT, {QStringLiteral("RoomID=r2")}, 1204, 1306, 1210},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    QFile::remove(Record());
    m_received.clear();
    const hv::WindowHandle peer = Start(c.program, c.args);
    ASSERT_NE(peer, 0u);
    QProcess* process = m_peers.back().get();
    ASSERT_TRUE(SpinUntil([&] { return m_received.size() >= 2; }));
    // The announcements are cleared, so afterwards only the close report should arrive.
    m_received.clear();

    // The other program's close is recorded and changes nothing.
    const QByteArray empty = hv::copydata::BuildBlock(0, QString());
    // The console window is passed as the sender, so the peer's record shows the console's handle
    // for both messages.
    EXPECT_EQ(hv::SendCopyData(peer, m_console->Handle(), c.otherClose, empty, 5000).result, 1);
    const hv::BusSendResult r = hv::SendCopyData(peer, m_console->Handle(), c.close, empty, 5000);
    EXPECT_TRUE(r.delivered);
    EXPECT_EQ(r.result, 1);
    // After its own close the peer must exit, with code 0.
    ASSERT_TRUE(SpinUntil([&] { return process->state() == QProcess::NotRunning; }));
    EXPECT_EQ(process->exitCode(), 0);
    // One more pass of events so that a report delivered near the peer's exit is handled and added
    // to m_received.
    QCoreApplication::processEvents();
    EXPECT_EQ(ReceivedIds(), std::vector<quint32>{c.report});

    QList<quint32> in;
    bool closing = false;
    for (const QJsonObject& o : Records()) {
      if (o[QStringLiteral("dir")].toString() != QStringLiteral("in")) continue;
      in << quint32(o[QStringLiteral("id")].toInteger());
      closing = closing || o[QStringLiteral("closing")].toBool();
      EXPECT_EQ(o[QStringLiteral("sender")].toInteger(), m_console->Handle());
    }
    // Both closes are recorded in the order sent, and at least one incoming record is marked as
    // closing.
    EXPECT_EQ(in, (QList<quint32>{c.otherClose, c.close}));
    EXPECT_TRUE(closing);
    EXPECT_EQ(Records().last()[QStringLiteral("event")].toString(), QStringLiteral("end"));
    EXPECT_FALSE(hv::IsWindowAlive(peer));
  }
}

// Probes the viewer's window with the registered alive message under a 1500 ms timeout. The probe
// goes through the answer, ignore and hang modes set over the control socket.
TEST_F(TestPeerProcess, AliveProbeIsAnsweredIgnoredOrHungAsTold) {
  const hv::WindowHandle viewer = Start(HV_TEST_VIEWER, {QStringLiteral("-FILEDATA;<ROOM_ID>r</ROOM_ID>;")});
  ASSERT_NE(viewer, 0u);
  const quint32 alive = hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_ALIVED));
  auto probe = [&] { return hv::SendBusMessage(viewer, m_console->Handle(), alive, 0, 0, 1500); };

  hv::BusSendResult r = probe();
  EXPECT_TRUE(r.delivered);
  EXPECT_NE(r.result, 0);

  EXPECT_EQ(Command("alive ignore"), QStringLiteral("ok alive=ignore"));
  r = probe();
  EXPECT_TRUE(r.delivered);
  EXPECT_EQ(r.result, 0);

  // Hanging for 20000 ms outlasts the 1500 ms probe, so the probe is not delivered. Checking for
  // at least 1400 ms leaves a small margin below the timeout.
  EXPECT_EQ(Command("alive hang 20000"), QStringLiteral("ok alive=hang"));
  QElapsedTimer clock;
  clock.start();
  r = probe();
  EXPECT_FALSE(r.delivered);
  EXPECT_GE(clock.elapsed(), 1400);
  // Hung is the window only: the control channel still answers, and can end the hang.
  EXPECT_TRUE(Command("status").startsWith(QStringLiteral("ok role=viewer")));
  // After the hang ends the window may still be busy, so the test probes repeatedly until one
  // probe is answered.
  EXPECT_EQ(Command("alive answer"), QStringLiteral("ok alive=answer"));
  ASSERT_TRUE(SpinUntil([&] {
    const hv::BusSendResult again = probe();
    return again.delivered && again.result != 0;
  }));

  QList<QString> modes;
  for (const QJsonObject& o : Records())
    if (o[QStringLiteral("name")].toString() == QLatin1String(hv::RM_APPLICATION_ALIVED) &&
        o[QStringLiteral("dir")].toString() == QStringLiteral("in"))
      modes << o[QStringLiteral("alive")].toString();
  // Repeated probes during the spin can add more records, so only the first four are compared.
  ASSERT_GE(modes.size(), 4);
  EXPECT_EQ(modes.mid(0, 4), (QList<QString>{QStringLiteral("answer"), QStringLiteral("ignore"),
                                             QStringLiteral("hang"), QStringLiteral("answer")}));
}

TEST_F(TestPeerProcess, MalformedControlCommandsAreRefusedAndThePeerRunsOn) {
  const hv::WindowHandle viewer = Start(HV_TEST_VIEWER, {QStringLiteral("-FILEDATA;<ROOM_ID>r</ROOM_ID>;")});
  ASSERT_NE(viewer, 0u);
  ASSERT_TRUE(SpinUntil([&] { return m_received.size() >= 3; }));
  m_received.clear();

  // Each of these lines must be refused with an "error: " reply that says why, including a
  // 70000-byte line. The peer must keep running afterwards.
  const QByteArray bad[] = {"bogus", "send", "send 1302 nosuchfield=1", "send 1302 name=\"open",
                            "alive sometimes", "wait -5", "set", QByteArray(70000, 'x'), "send 1302 kind=x"};
  for (const QByteArray& line : bad) {
    const QString reply = Command(line);
    EXPECT_TRUE(reply.startsWith(QStringLiteral("error: "))) << line.left(40).constData() << " -> " << qPrintable(reply);
    EXPECT_GT(reply.size(), 10) << "the refusal says why";
  }
  EXPECT_TRUE(m_received.empty()) << "a refused send sends nothing";

  EXPECT_TRUE(Command("status").startsWith(QStringLiteral("ok role=viewer")));
  // RM_VIEWER_REMOTEINFO is decoded as 1308 below. Under 1302, raw=0102 arrives as exactly those
  // two bytes.
  EXPECT_EQ(Command("send RM_VIEWER_REMOTEINFO info=\"Jane Doe\" address=10.1.2.3"),
            QStringLiteral("ok delivered=1 result=1"));
  EXPECT_EQ(Command("send 1302 raw=0102"), QStringLiteral("ok delivered=1 result=1"));
  ASSERT_EQ(m_received.size(), 2u);
  const hv::copydata::Decoded decoded = hv::copydata::DecodeCopyData(1308, m_received[0].block);
  const auto* remote = decoded.Get<hv::copydata::RemoteInfoRecord>();
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->Information, QStringLiteral("Jane Doe"));
  EXPECT_EQ(remote->Address, QStringLiteral("10.1.2.3"));
  EXPECT_EQ(m_received[1].block, QByteArray("\x01\x02", 2));

  int refused = 0;
  // Each refusal writes one "refused" record; adding the comparison counts true as 1.
  for (const QJsonObject& o : Records()) refused += o[QStringLiteral("event")].toString() == QStringLiteral("refused");
  EXPECT_EQ(refused, int(std::size(bad)));
  EXPECT_EQ(m_peers.back()->state(), QProcess::Running);
}

// The script sends 1308 after the three announcement messages and passes over its bogus line. It
// then quits with exit code 0.
TEST_F(TestPeerProcess, ScriptRunsAfterTheAnnouncement) {
  const QString script = m_env->Path() + QStringLiteral("/script.txt");
  QFile f(script);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("# report the customer's address, then leave\nsend 1308 address=192.0.2.1\nwait 50\nbogus\nquit\n");
  f.close();
  Start(HV_TEST_VIEWER, {QStringLiteral("-FILEDATA;<ROOM_ID>r</ROOM_ID>;"), QStringLiteral("--hv-script"), script});
  QProcess* process = m_peers.back().get();
  ASSERT_TRUE(SpinUntil([&] { return process->state() == QProcess::NotRunning; }));
  EXPECT_EQ(process->exitCode(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(ReceivedIds(), (std::vector<quint32>{1301, 1302, 1304, 1308}));
}

}  // namespace
