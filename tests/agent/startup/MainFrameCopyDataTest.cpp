/*
 * Drives CMainFrame's copy-data and message handling directly and checks both the answers and the
 * session list, with the shared global data, main control and registry reset in SetUp. Peer is a
 * window on the message bus that records each copy-data message it receives, so tests can see what
 * the console sends to viewers and chats. ViewerBlock and ChatBlock build the records those
 * programs send. The tests cover answers by step, closing, malformed input, the viewer lifecycle
 * with auto-logout, chat and re-prepare forwarding, the send helpers, alive-check removal and the
 * standby start.
 */
#include "agent/config/AgentRegistry.h"
#include "agent/control/MainControl.h"
#include "agent/session/AliveCheck.h"
#include "agent/session/CopyDataDecoder.h"
#include "agent/session/SessionList.h"
#include "agent/startup/MainFrame.h"
#include "platform/MessageBus.h"
#include "skin/MessageBox.h"

#include <QTimer>

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace hv::copydata;
using hv::session::SessionItem;

namespace {

// A program window on the bus that records what the console sends it and answers 1.
struct Peer {
  // Copy-data messages are recorded and answered 1; plain messages are answered 1 while alive and
  // 0 otherwise, which the alive-check test uses to make a viewer look gone.
  explicit Peer(const QString& title) : window(u"HVTestPeer"_s, title) {
    window.SetCopyDataHandler([this](hv::WindowHandle, quint32 id, const QByteArray& data) {
      received.push_back(id);
      payloads.push_back(data);
      return 1;
    });
    window.SetMessageHandler([this](hv::WindowHandle, quint32, quint64, qint64) { return alive ? 1 : 0; });
    window.Open();
  }
  hv::WindowHandle h() const { return window.Handle(); }
  hv::BusWindow window;
  std::vector<quint32> received;
  std::vector<QByteArray> payloads;
  bool alive = true;
};

// A ViewerInfo with the given GUID, kind and name and a fixed ConnCode, wrapped by BuildBlock with
// the room as its key.
QByteArray ViewerBlock(const QString& room, const QString& guid, int kind = 2, const QString& name = u"Kim"_s) {
  ViewerInfo v;
  v.GUID = guid;
  v.Kind = kind;
  v.CustomerName = name;
  v.ConnCode = u"123456"_s;
  return BuildBlock(0, room, v.Write());
}

// The chat record is returned as written, without the BuildBlock wrapping the viewer blocks get.
QByteArray ChatBlock(const QString& room, const QString& guid, const QString& name = u"Lee"_s) {
  ChatSessionRecord r;
  r.RoomID = room;
  r.ChatGUID = guid;
  r.CustomerName = name;
  return r.Write();
}

class CopyDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global data, main control and registry outlive each fixture, so every test starts from
    // not closing, the work step, no reconnect, tray off and auto-close 0.
    g_pGlobalData->m_bClose = false;
    g_pGlobalData->Step = AgentStepWork;
    AfxMainControl()->Windows().SetClosing(false);
    AfxMainControl()->m_bSessionReconnect = false;
    AfxRegistry()->m_bTrayNotUse = 1;
    AfxRegistry()->m_nAutoCloseTime = 0;
    frame = std::make_unique<CMainFrame>();
    AfxMainControl()->SetMainBusWindow(console.Handle());
    console.Open();
    // Set again after Open, so the main control ends up holding the handle the console has once
    // opened.
    AfxMainControl()->SetMainBusWindow(console.Handle());
  }
  void TearDown() override {
    // The frame is destroyed before the step is reset, so it never runs with step 0.
    frame.reset();
    g_pGlobalData->Step = 0;
  }
  QList<SessionItem> Items() const { return frame->Sessions()->Items(); }
  // The console window stands in the bus position of the main window during the test.
  hv::BusWindow console{u"HVTestConsole"_s, u"console under test"_s};
  std::unique_ptr<CMainFrame> frame;
};

// Worked: the chat check answers 1 at the work step and -1 at the login step; the viewer check
// also answers 1 at the update step, but only with reconnect on; unknown ids such as 4242 and 2050
// answer 1.
TEST_F(CopyDataTest, AnswersByIdentifierAndStep) {
  struct Case {
    int step;
    bool reconnect;
    quint32 id;
    qint32 answer;
  } cases[] = {
      {AgentStepWork, false, RM_CHAT_AGENT_CHECK, 1},    {AgentStepLogin, false, RM_CHAT_AGENT_CHECK, -1},
      {AgentStepWork, false, RM_VIEWER_AGENT_CHECK, 1},  {AgentStepUpdate, true, RM_VIEWER_AGENT_CHECK, 1},
      {AgentStepUpdate, false, RM_VIEWER_AGENT_CHECK, -1}, {AgentStepLogin, true, RM_VIEWER_AGENT_CHECK, -1},
      {AgentStepWork, false, 4242, 1},                   {AgentStepWork, false, 2050, 1},
      {AgentStepWork, false, RM_AGENT_ACTIVATE, 1},
  };
  for (const Case& c : cases) {
    g_pGlobalData->Step = c.step;
    AfxMainControl()->m_bSessionReconnect = c.reconnect;
    // Every case sends from handle 7 with an empty block.
    EXPECT_EQ(frame->OnCopyData(7, c.id, BuildBlock(0, {})), c.answer) << c.id << " step " << c.step;
  }
  EXPECT_TRUE(frame->isVisible());  // 1102 showed the window
}

TEST_F(CopyDataTest, WhileClosingEveryMessageIsAnswered0AndChangesNothing) {
  g_pGlobalData->m_bClose = true;
  // Each id is answered 0 while closing, including the ready and connect messages, so no item is
  // added.
  for (quint32 id : {RM_AGENT_ACTIVATE, RM_CHAT_AGENT_CHECK, RM_VIEWER_READY, RM_CHAT_CONNECT_HV60, 4242u})
    EXPECT_EQ(frame->OnCopyData(7, id, id == RM_CHAT_CONNECT_HV60 ? ChatBlock(u"r"_s, u"{C}"_s) : ViewerBlock(u"r"_s, u"{V}"_s)), 0) << id;
  EXPECT_TRUE(Items().isEmpty());
}

TEST_F(CopyDataTest, MalformedBlocksOfEverySizeAreAnswered1AndIgnored) {
  const QByteArray full = ViewerBlock(u"room"_s, u"{V}"_s);
  const QByteArray chat = ChatBlock(u"room"_s, u"{C}"_s);
  for (quint32 id : {RM_VIEWER_READY, RM_VIEWER_CONNECT, RM_VIEWER_CLOSE, RM_VIEWER_REMOTEINFO, RM_VIEWER_SESSION_CLOSE,
                     RM_VIEWER_VOICECHAT, RM_VIEWER_SCREEN_CLOSE, RM_REMOTECAM_SOUND_CLOSE, RM_VIEWER_CRM_CONNCODE,
                     RM_CHAT_READY, RM_CHAT_CONNECT_HV60, RM_CHAT_CLOSED_HV60}) {
    // Each prefix of 0 to 139 bytes of a full record must be answered 1 without crashing.
    for (int size = 0; size < 140; ++size) {
      // The two chat ids get prefixes of the chat record; every other id gets prefixes of the
      // viewer block.
      const QByteArray& src = (id == RM_CHAT_CONNECT_HV60 || id == RM_CHAT_CLOSED_HV60) ? chat : full;
      EXPECT_EQ(frame->OnCopyData(7, id, src.left(size)), 1) << id << " size " << size;
    }
  }
  // Short of the record by one byte: nothing is listed.
  EXPECT_EQ(frame->OnCopyData(7, RM_VIEWER_READY, full.left(full.size() - 1)), 1);
  EXPECT_EQ(frame->OnCopyData(7, RM_CHAT_CONNECT_HV60, chat.left(chat.size() - 1)), 1);
  EXPECT_TRUE(Items().isEmpty());
}

TEST_F(CopyDataTest, ViewerLifecycleAndAutoLogout) {
  AfxRegistry()->m_nAutoCloseTime = 5;
  // With m_nAutoCloseTime 5, this message arms the auto-close timer; the viewer's ready message
  // below stops it.
  frame->HandleMessage(hv::WM_AUTO_LOGOUT, 1, 0);
  ASSERT_TRUE(frame->IsAutoCloseTimerActive());
  EXPECT_EQ(frame->OnCopyData(11, RM_VIEWER_READY, ViewerBlock(u"room"_s, u"{V}"_s)), 1);
  EXPECT_FALSE(frame->IsAutoCloseTimerActive());
  ASSERT_EQ(Items().size(), 1);
  // A viewer that is ready but not yet connected is listed with Kind -1.
  EXPECT_EQ(Items()[0].Kind, -1);
  EXPECT_EQ(frame->OnCopyData(11, RM_VIEWER_CONNECT, ViewerBlock(u"room"_s, u"{V}"_s, 8)), 1);
  EXPECT_EQ(Items()[0].Kind, 8);
  // A connect with kind 77 leaves the item at Kind 2, neither 77 nor the earlier 8.
  EXPECT_EQ(frame->OnCopyData(11, RM_VIEWER_CONNECT, ViewerBlock(u"room"_s, u"{V}"_s, 77)), 1);
  EXPECT_EQ(Items()[0].Kind, 2);
  // The session ends but the viewer stays: hidden, still counted, no auto-logout.
  EXPECT_EQ(frame->OnCopyData(11, RM_VIEWER_SESSION_CLOSE, ViewerBlock(u"room"_s, u"{V}"_s)), 1);
  EXPECT_EQ(frame->Sessions()->VisibleCount(), 0);
  EXPECT_EQ(AfxMainControl()->RunningSessionCount(), 1);
  // With a hidden viewer still counted as running, the auto-logout message does not arm the timer.
  frame->HandleMessage(hv::WM_AUTO_LOGOUT, 1, 0);
  EXPECT_FALSE(frame->IsAutoCloseTimerActive());
  // A close without a key removes the sender's item and re-arms the auto-logout.
  EXPECT_EQ(frame->OnCopyData(11, RM_VIEWER_CLOSE, ViewerBlock(QString(), QString())), 1);
  EXPECT_TRUE(Items().isEmpty());
  EXPECT_TRUE(frame->IsAutoCloseTimerActive());
}

// Two viewers in different rooms are listed first, so each voice-chat report has another session
// to compare with.
TEST_F(CopyDataTest, VoiceChatAnswersWhetherAnotherSessionHadItOn) {
  frame->OnCopyData(11, RM_VIEWER_READY, ViewerBlock(u"r1"_s, u"{A}"_s));
  frame->OnCopyData(12, RM_VIEWER_READY, ViewerBlock(u"r2"_s, u"{B}"_s));
  VoiceChatState on;
  on.State = 1;
  // No other session had voice chat on when 11 reports it, so the answer is -1; when 12 reports,
  // room r1 already has it on, so the answer is 1.
  EXPECT_EQ(frame->OnCopyData(11, RM_VIEWER_VOICECHAT, BuildBlock(0, u"r1"_s, on.Write())), -1);
  EXPECT_EQ(frame->OnCopyData(12, RM_VIEWER_VOICECHAT, BuildBlock(0, u"r2"_s, on.Write())), 1);
}

TEST_F(CopyDataTest, ChatClosedClosesTheViewerOfItsRoomButAnEmptyRoomNone) {
  Peer viewer(u"viewer"_s);
  frame->OnCopyData(viewer.h(), RM_VIEWER_READY, ViewerBlock(QString(), u"{V}"_s));
  frame->OnCopyData(21, RM_CHAT_CONNECT_HV60, ChatBlock(QString(), u"{C}"_s));
  ASSERT_EQ(Items().size(), 2);
  // The three-value chat state carries no room: the unrelated viewer must stay.
  EXPECT_EQ(frame->OnCopyData(21, RM_CHAT_CLOSED_HV60, ChatBlock(QString(), u"{C}"_s)), 1);
  EXPECT_TRUE(viewer.received.empty());
  ASSERT_EQ(Items().size(), 1);
  // In the second round the viewer and the chat share the room "room", so closing the chat sends
  // the viewer exactly one kCloseViewer.
  frame->OnCopyData(viewer.h(), RM_VIEWER_READY, ViewerBlock(u"room"_s, u"{V}"_s));
  frame->OnCopyData(22, RM_CHAT_CONNECT_HV60, ChatBlock(u"room"_s, u"{C2}"_s));
  EXPECT_EQ(frame->OnCopyData(22, RM_CHAT_CLOSED_HV60, ChatBlock(u"room"_s, u"{C2}"_s)), 1);
  ASSERT_EQ(viewer.received.size(), 1u);
  EXPECT_EQ(viewer.received[0], kCloseViewer);
}

TEST_F(CopyDataTest, RePrepareForwardsOnlyTheViewerStartedForIt) {
  CMainControl* ctl = AfxMainControl();
  Peer requester(u"requester"_s);
  EXPECT_EQ(frame->OnCopyData(requester.h(), RM_VIEWER_RE_PREPARE, BuildBlock(0, {})), 1);
  // No session service here: the start fails on its worker and the request is dropped, not
  // left for any viewer.
  ASSERT_TRUE(ctl->WaitLaunchWorkers(10000));
  // The failed start leaves no requester behind, so the next ready viewer is not forwarded.
  EXPECT_EQ(ctl->PrepareRequester.Requester, 0u);
  frame->OnCopyData(31, RM_VIEWER_READY, ViewerBlock(u"other"_s, u"{X}"_s));
  EXPECT_TRUE(requester.received.empty());

  // BeginPrepare records the requester and PrepareStarted names the GUID and room of the viewer
  // started for it; only a ready message with that room and GUID is forwarded.
  ctl->BeginPrepare(requester.h());
  ctl->PrepareStarted(u"{NEW}"_s, u"new-room"_s);
  frame->OnCopyData(32, RM_VIEWER_READY, ViewerBlock(u"unrelated"_s, u"{Y}"_s));  // not the one asked for
  EXPECT_TRUE(requester.received.empty());
  frame->OnCopyData(33, RM_VIEWER_READY, ViewerBlock(u"new-room"_s, u"{NEW}"_s));
  ASSERT_EQ(requester.received.size(), 1u);
  EXPECT_EQ(requester.received[0], kPreparedViewerReady);
  // The forwarded payload carries the viewer record, whose GUID is the one started.
  EXPECT_EQ(ViewerInfo::Read(PayloadOf(requester.payloads[0])).GUID, u"{NEW}"_s);
  frame->OnCopyData(33, RM_VIEWER_READY, ViewerBlock(u"new-room"_s, u"{NEW}"_s));  // exactly once
  EXPECT_EQ(requester.received.size(), 1u);
}

TEST_F(CopyDataTest, ChatWaitIsAnsweredOnlyByItsViewerAndClearedOnFailure) {
  CMainControl* ctl = AfxMainControl();
  std::vector<QString> told;
  // The sink receives the room and the sender's window, e.g. "chat-room:42" for sender 42.
  ctl->ChatViewerReadySink = [&](const QString& endpoint, const ChatViewerReadyRecord& r) {
    told.push_back(endpoint + u":"_s + QString::number(r.Window));
  };
  ctl->ChatWaitsForViewer(u"{W}"_s, u"chat-room"_s);
  frame->OnCopyData(41, RM_VIEWER_READY, ViewerBlock(u"elsewhere"_s, u"{Z}"_s));
  EXPECT_TRUE(told.empty());
  frame->OnCopyData(42, RM_VIEWER_READY, ViewerBlock(u"chat-room"_s, u"{W}"_s));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], u"chat-room:42"_s);
  ctl->ChatWaitsForViewer(u"{W2}"_s, u"room2"_s);
  // The failure clears the wait, so the matching ready message that follows is not passed on.
  ctl->ChatWaitFailed();
  frame->OnCopyData(43, RM_VIEWER_READY, ViewerBlock(u"room2"_s, u"{W2}"_s));
  EXPECT_EQ(told.size(), 1u);
  // The sink captures a local vector, so it is removed before the test ends because the control
  // outlives it.
  ctl->ChatViewerReadySink = nullptr;
}

TEST_F(CopyDataTest, SendHelpersAndSessionMessages) {
  CMainControl* ctl = AfxMainControl();
  Peer viewer(u"viewer"_s), chat(u"chat"_s);
  EXPECT_EQ(ctl->SendMessagetoProcess(0, console.Handle(), 1312), -1);
  frame->OnCopyData(viewer.h(), RM_VIEWER_READY, ViewerBlock(u"room"_s, u"{V}"_s));
  frame->OnCopyData(chat.h(), RM_CHAT_CONNECT_HV60, ChatBlock(u"room"_s, u"{C}"_s));
  // The viewer is found by its room; an unknown or empty room answers -1 and sends nothing, so the
  // viewer receives exactly one message.
  EXPECT_EQ(ctl->SendMessagetoViewer(u"room"_s, 1313, 0, NoticeTextRecord{u"progress"_s}.Write()), 1);
  EXPECT_EQ(ctl->SendMessagetoViewer(u"nope"_s, 1313), -1);
  EXPECT_EQ(ctl->SendMessagetoViewer(QString(), 1313), -1);
  ASSERT_EQ(viewer.received.size(), 1u);
  // The expected payload size is 136 + 512 bytes.
  EXPECT_EQ(viewer.payloads[0].size(), 136 + 512);

  SessionItemInfo info;
  info.Kind = 2;
  info.RoomID = u"room"_s;
  info.GUID = u"{V}"_s;
  // Each of these messages takes a SessionItemInfo pointer in wParam; the set message updates the
  // item's Kind, and the two lookups fill Window with the matching item's sender.
  EXPECT_EQ(frame->HandleMessage(hv::WM_SESSIONLIST_ITEM_SET, uintptr_t(&info), 0), 1);
  EXPECT_EQ(Items()[0].Kind, 2);
  SessionItemInfo byRoom;
  byRoom.RoomID = u"room"_s;
  EXPECT_EQ(frame->HandleMessage(hv::WM_SESSIONLIST_ITEM_BY_ROOM, uintptr_t(&byRoom), 0), 1);
  EXPECT_EQ(byRoom.Window, viewer.h());
  SessionItemInfo byGuid;
  byGuid.GUID = u"{C}"_s;
  EXPECT_EQ(frame->HandleMessage(hv::WM_SESSIONLIST_ITEM_BY_GUID, uintptr_t(&byGuid), 0), 1);
  EXPECT_EQ(byGuid.Window, chat.h());
  // Logout: every program is asked to close; nothing is shown any more.
  frame->HandleMessage(hv::WM_SESSIONLIST_ITEM_REMOVE_ALL, hv::SESSION_REMOVEALL_CLOSE, 0);
  EXPECT_EQ(frame->Sessions()->VisibleCount(), 0);
  EXPECT_EQ(viewer.received.back(), kCloseViewer);
  // The chat program gets exactly one kCloseChat from the logout.
  ASSERT_EQ(chat.received.size(), 1u);
  EXPECT_EQ(chat.received[0], kCloseChat);
  // A SessionServer removal with close.
  SessionItemInfo rm;
  rm.Kind = 1;
  rm.RoomID = u"room"_s;
  rm.GUID = u"{C}"_s;
  rm.SendClose = true;
  // After the logout both items are still listed though none is visible; this removal drops the
  // chat's item, leaving 1, and sends the chat a second message.
  frame->HandleMessage(hv::WM_SESSIONLIST_ITEM_REMOVE, uintptr_t(&rm), 0);
  EXPECT_EQ(chat.received.size(), 2u);
  EXPECT_EQ(Items().size(), 1);
}

TEST_F(CopyDataTest, AliveCheckRemovalReArmsTheAutoLogout) {
  AfxRegistry()->m_nAutoCloseTime = 5;
  Peer viewer(u"viewer"_s);
  frame->OnCopyData(viewer.h(), RM_VIEWER_READY, ViewerBlock(u"room"_s, u"{V}"_s));
  EXPECT_FALSE(frame->IsAutoCloseTimerActive());
  viewer.alive = false;
  // With the viewer answering 0, the first three passes remove nothing and the fourth reports a
  // removal.
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(frame->AliveChecker()->RunPass(), 0u);
  EXPECT_NE(frame->AliveChecker()->RunPass(), 0u);
  // The removal reaches the list later, so the test waits up to 2 s for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Items().isEmpty(); }, 2000));
  // Once no session is left running, the auto-logout timer is armed again.
  EXPECT_TRUE(frame->IsAutoCloseTimerActive());
  EXPECT_EQ(AfxMainControl()->RunningSessionCount(), 0);
}

}  // namespace

// The standby page as the standby start sees it through the window directory: it answers the
// field's text (8039) and prompt (8040) and records the start button's state (8041).
struct StandbyPage : QObject, hv::MessageTarget {
  StandbyPage() : hv::MessageTarget(this) {}
  // Each message is recorded, the enable-start message as "msg:wParam"; the number and prompt
  // requests write a QString through the pointer passed in wParam.
  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t) override {
    seen.push_back(msg == hv::WM_STANDBY_ENABLE_START ? QString::number(msg) + u":"_s + QString::number(wParam)
                                                       : QString::number(msg));
    if (msg == hv::WM_STANDBY_GET_NUMBER) *reinterpret_cast<QString*>(wParam) = number;
    if (msg == hv::WM_STANDBY_GET_PROMPT) *reinterpret_cast<QString*>(wParam) = prompt;
    return 1;
  }
  QString number = u"010-1234-5678"_s, prompt = u"Mobile number"_s;
  std::vector<QString> seen;
};

TEST_F(CopyDataTest, StandbyStartRunsOnItsWorkerAndBracketsThePanel) {
  CMainControl* ctl = AfxMainControl();
  StandbyPage page;
  ctl->RegisterWindow(enWndStandby, &page);
  // At the work step the page sees start disabled, the number and prompt read, then start enabled;
  // at any other step only the disable and enable.
  const std::vector<QString> atWork{u"8041:0"_s, u"8039"_s, u"8040"_s, u"8041:1"_s};
  const std::vector<QString> notAtWork{u"8041:0"_s, u"8041:1"_s};
  // No session service here: the failure's message box is closed as it opens.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] { CMessageBox::CloseOpenBox(); });
  // The closer runs every 20 ms for the whole loop, so each failure box is closed shortly after it
  // opens.
  closer.start(20);
  for (const int step : {int(AgentStepWork), int(AgentStepLogin)}) {
    page.seen.clear();
    g_pGlobalData->Step = step;
    ctl->StartSupportNew();
    // The GUI thread is free meanwhile: the page's messages are handled on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctl->WaitLaunchWorkers(0); }, 10000));
    // Compares the full message order seen by the page for that step.
    EXPECT_EQ(page.seen, step == AgentStepWork ? atWork : notAtWork) << "step " << step;
  }
  // The page lives on the stack, so it is unregistered before it is destroyed, while the shared
  // control still holds it.
  ctl->Windows().UnregisterWindow(enWndStandby, &page);
}
