// Starting a text chat with the real console against the simulator: the accept at the service,
// the chat program (the test chat, staged as kxtextchatu) with its parameters, and the chat's
// request for a remote-control viewer over the shared network, which starts a viewer with run
// type 64 and answers the chat with that viewer once it reports ready.
#include "tests/e2e/ConsoleTest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::Console;
using e2e::FormValue;

QString Str(const char* s) { return QString::fromUtf8(s); }

// The first record line of a started peer ("event":"start"), as JSON.
QJsonObject StartRecord(const QString& recordFile) {
  QFile f(recordFile);
  if (!f.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.value(Str("event")).toString() == Str("start")) return o;
  }
  return {};
}

QString ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ChatLaunchE2E : public e2e::ConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeConsole());
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());
    ASSERT_TRUE(console->WaitLog(Str("SharedNetwork : open as "), 5000));
  }
  // Starts a chat for guid from the waiting list and waits for the chat program to run.
  Console::ViewerStart StartChatFromList(const QString& guid) {
    EXPECT_TRUE(console->StartChat(guid, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !console->ChatStarts().isEmpty(); }, 10000));
    if (console->ChatStarts().isEmpty()) return {};
    const Console::ViewerStart chat = console->ChatStarts().first();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(chat.controlPath); }, 10000));
    return chat;
  }
};

TEST_F(ChatLaunchE2E, AcceptedChatStartsTheChatProgramWithItsParameters) {
  const QString guid = Str("{6B1D0C52-0A4E-4C7B-9E55-1F2A3B4C5D6E}");
  const Console::ViewerStart chat = StartChatFromList(guid);
  ASSERT_FALSE(chat.recordFile.isEmpty());

  const QJsonArray accepts = sim->RequestsTo(Str("SupportRequestAccept.aspx"));
  ASSERT_EQ(accepts.size(), 1);
  EXPECT_EQ(FormValue(accepts.at(0).toObject(), Str("guid")), guid);

  // One argument: the argument text; the token and the pages travel in the private chat data.
  ASSERT_EQ(chat.arguments.size(), 1) << qPrintable(chat.arguments.join(Str(" | ")));
  const QString args = chat.arguments[0];
  const QString pid = console->Log().section(Str("SharedNetwork : open as "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
  ASSERT_FALSE(pid.isEmpty());
  EXPECT_TRUE(args.startsWith(Str("ClientType=0;ServerMode=0;NetworkType=0;ProductType=0;LocalNetData=") + pid +
                              Str(";RunType=1;ReportViewFlag=")))
      << qPrintable(args);
  const QString dataFile = args.section(Str("ChatData="), 1);
  ASSERT_FALSE(dataFile.isEmpty()) << qPrintable(args);
  EXPECT_EQ(QFileInfo(dataFile).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFile::Permissions());
  EXPECT_FALSE(args.contains(FormValue(accepts.at(0).toObject(), Str("encurid"))));

  // The chat read what the accept gave: its room, the relay and the pages.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !StartRecord(chat.recordFile).isEmpty(); }, 5000));
  const QJsonObject start = StartRecord(chat.recordFile);
  EXPECT_EQ(start.value(Str("room")).toString(), Str("CH") + guid);
  EXPECT_EQ(start.value(Str("guid")).toString(), guid);
  const QJsonObject params = start.value(Str("params")).toObject();
  EXPECT_EQ(params.value(Str("RelayPort")).toString(), Str("1883"));
  EXPECT_EQ(params.value(Str("LocalNetData")).toString(), pid);
  EXPECT_TRUE(params.value(Str("ConnectOkayPageURL")).toString().endsWith(Str("ConnectOk.aspx")))
      << qPrintable(params.value(Str("ConnectOkayPageURL")).toString());
  EXPECT_TRUE(start.value(Str("problems")).toArray().isEmpty());
  ASSERT_TRUE(console->WaitLog(Str("<==CMainControl::RunChatForApp()"), 5000));
}

TEST_F(ChatLaunchE2E, ChatAsksForRemoteControlAndGetsTheRunType64Viewer) {
  const QString guid = Str("{0C9A4F11-7D2E-4B3A-8C1D-2E3F4A5B6C7D}");
  const QString room = Str("CH") + guid;
  const Console::ViewerStart chat = StartChatFromList(guid);
  ASSERT_FALSE(chat.controlPath.isEmpty());

  const QString reply = e2e::ControlCommand(chat.controlPath, "netsend number=7", 10000);
  ASSERT_TRUE(reply.startsWith(Str("ok"))) << qPrintable(reply);
  ASSERT_TRUE(console->WaitLog(Str("RemoteSupport Execute Request by TextChat(7/") + room + Str(")"), 5000));

  // The viewer joins the chat's room with run type 64, started by the console itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->ViewerStarts().isEmpty(); }, 15000));
  const QJsonArray asked = sim->RequestsTo(Str("ZViewerWait.aspx"));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(FormValue(asked.at(0).toObject(), Str("room_id")), room);
  const Console::ViewerStart viewer = console->ViewerStarts().first();
  ASSERT_EQ(viewer.arguments.size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !StartRecord(viewer.recordFile).isEmpty(); }, 5000));
  const QJsonObject params = StartRecord(viewer.recordFile).value(Str("params")).toObject();
  EXPECT_EQ(params.value(Str("RUNTYPE")).toString(), Str("64"));
  EXPECT_EQ(params.value(Str("REPORT")).toString(), Str("0"));
  EXPECT_EQ(params.value(Str("CAM_REPORT")).toString(), Str("0"));

  // Its ready report answers the chat that asked: message 100 with the request number, the
  // viewer's window and its connection code.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return ReadAll(chat.recordFile).contains(Str("\"request\":7"));
      },
      10000))
      << qPrintable(ReadAll(chat.recordFile).right(2000));
  const QString conn = StartRecord(viewer.recordFile).value(Str("params")).toObject().value(Str("CONN_NO")).toString();
  EXPECT_FALSE(conn.isEmpty());
  EXPECT_TRUE(ReadAll(chat.recordFile).contains(Str("\"conncode\":\"") + conn + Str("\"")));
}

TEST_F(ChatLaunchE2E, RefusedAcceptStartsNoChat) {
  // No GUID: the accept page answers 113, no chat program starts and the agent is told.
  ASSERT_TRUE(console->StartChat(QString(), 1));
  ASSERT_TRUE(console->WaitLog(Str("RunChatForApp(Cannot Check for Support Info)"), 10000));
  ASSERT_TRUE(console->WaitLog(Str("CMainFrame::MessageBox("), 5000));
  QTest::qWait(300);
  EXPECT_TRUE(console->ChatStarts().isEmpty());
  EXPECT_FALSE(console->Log().contains(Str("<==CMainControl::RunChatForApp()")));
}

}  // namespace
