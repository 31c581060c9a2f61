// The control object's handling of what the SessionServer pushes: notices and their maps, the
// messages to the main window and to a room's viewer or chat, and the reconnect of a session.
#include "tests/agent/control/NoticeTestSupport.h"

#include "agent/session/SharedNetwork.h"

#include <QProcess>

#include <csignal>

using namespace noticetest;
using hv::copydata::CustomerConnectRecord;
using hv::copydata::NoticeTextRecord;
using hv::copydata::ShareInfoRecord;
using hv::copydata::ShareNoticeRecord;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST_F(NoticeTest, CustomerRequestShowsReplacesAndIsWithdrawn) {
  ctl->CustomerNotify(Customer(S("R1")), 0);
  ASSERT_EQ(ctl->CustomerPopups.size(), 1);
  const int first = ctl->CustomerPopups.firstKey();
  EXPECT_EQ(first, ctl->PopupCounter());
  // Side panel to the waiting lists, then the notice; the request list (window 8) does not exist
  // yet and is answered as a missing window.
  EXPECT_EQ(main.Messages(), (std::vector<unsigned>{hv::WM_SHOW_WAITLIST, hv::WM_NOTIFY_SUPPORT_REQUEST}));
  const Seen shown = main.Of(hv::WM_NOTIFY_SUPPORT_REQUEST)[0];
  EXPECT_EQ(int(shown.wParam), first);
  EXPECT_EQ(std::get<CustomerRecord>(shown.record).CustomerName(), S("Kim"));

  // A repeat for the room replaces the notice under a new number.
  main.seen.clear();
  ctl->CustomerNotify(Customer(S("R1"), S("Kim again")), 0);
  ASSERT_EQ(main.Of(hv::WM_NOTIFY_REMOVE).size(), 1u);
  EXPECT_EQ(int(main.Of(hv::WM_NOTIFY_REMOVE)[0].wParam), first);
  ASSERT_EQ(ctl->CustomerPopups.size(), 1);
  EXPECT_GT(ctl->CustomerPopups.firstKey(), first);

  // While a message box is open the notice shows, but the panel and list stay as they are.
  QObject box;
  ctl->m_OtherData.OpenMessageBox = &box;
  main.seen.clear();
  ctl->CustomerNotify(Customer(S("R2")), 0);
  ctl->m_OtherData.OpenMessageBox = nullptr;
  EXPECT_EQ(main.Messages(), (std::vector<unsigned>{hv::WM_NOTIFY_SUPPORT_REQUEST}));

  // Withdrawn (323): the notice goes, nothing new shows.
  main.seen.clear();
  ctl->CustomerNotify(Customer(S("R1")), 1);
  EXPECT_EQ(main.Messages(), (std::vector<unsigned>{hv::WM_NOTIFY_REMOVE}));
  EXPECT_EQ(ctl->CustomerPopups.size(), 1);

  // A request without a room can never be answered or removed: not shown, nothing counted.
  const int counter = ctl->PopupCounter();
  main.seen.clear();
  ctl->CustomerNotify(Customer(QString()), 0);
  EXPECT_TRUE(main.seen.empty());
  EXPECT_EQ(ctl->PopupCounter(), counter);
}

TEST_F(NoticeTest, RemovePopupControlTakesTheFirstOfTheRoomFromEachMap) {
  // Put straight into the maps: two customer notices of one room, one of each other kind, and a
  // room that differs only in letter case.
  const int c1 = ctl->NextPopupNumber(), t1 = ctl->NextPopupNumber(), c2 = ctl->NextPopupNumber(),
            s1 = ctl->NextPopupNumber(), lower = ctl->NextPopupNumber();
  ctl->CustomerPopups.insert(c1, Customer(S("ROOM")));
  ctl->TransferPopups.insert(t1, Transfer(365, S("ROOM")));
  ctl->CustomerPopups.insert(c2, Customer(S("ROOM")));
  ctl->SharePopups.insert(s1, Transfer(316, S("ROOM")));
  ctl->CustomerPopups.insert(lower, Customer(S("room")));

  ctl->RemovePopupControl(S("ROOM"));
  std::vector<uintptr_t> removed;
  for (const Seen& s : main.Of(hv::WM_NOTIFY_REMOVE)) removed.push_back(s.wParam);
  EXPECT_EQ(removed, (std::vector<uintptr_t>{uintptr_t(c1), uintptr_t(t1), uintptr_t(s1)}));
  EXPECT_EQ(ctl->CustomerPopups.keys(), (QList<int>{c2, lower}));
  EXPECT_TRUE(ctl->TransferPopups.isEmpty());
  EXPECT_TRUE(ctl->SharePopups.isEmpty());

  ctl->RemovePopupControl(S("ROOM"));
  EXPECT_EQ(ctl->CustomerPopups.keys(), (QList<int>{lower}));
  ctl->RemovePopupControl(S("nowhere"));
  EXPECT_EQ(main.Of(hv::WM_NOTIFY_REMOVE).size(), 4u);

  // The service's cancellation (401) removes the room's notice too; support started (305) as well.
  ctl->SSvrMsgRequestCancel(S("Kim"), S("{G}"), S("room"));
  EXPECT_TRUE(ctl->CustomerPopups.isEmpty());
  ctl->CustomerNotify(Customer(S("R9")), 0);
  CustomerRecord started;
  started.s[2] = S("R9");
  ctl->SupportStartedNotify(started);
  EXPECT_TRUE(ctl->CustomerPopups.isEmpty());
}

TEST_F(NoticeTest, TransferAndShareRequestsOnePerRoomAndTheirViewerMessages) {
  ctl->SessionTransferNotify(Transfer(365, S("T1"), 3));
  ctl->SessionTransferNotify(Transfer(365, S("T1"), 2));  // pending already: dropped
  ctl->SessionShareNotify(Transfer(316, S("T1"), 2));     // another map: shown
  ctl->SessionShareNotify(Transfer(316, S("T1"), 1));
  ctl->SessionTransferNotify(Transfer(365, QString(), 2));  // no room: dropped
  ASSERT_EQ(main.Of(hv::WM_NOTIFY_TRANSFER).size(), 1u);
  ASSERT_EQ(main.Of(hv::WM_NOTIFY_SHARE).size(), 1u);
  EXPECT_EQ(std::get<SessionTransferInfo>(main.Of(hv::WM_NOTIFY_TRANSFER)[0].record).STType, 3);
  EXPECT_EQ(ctl->TransferPopups.size(), 1);
  EXPECT_EQ(ctl->SharePopups.size(), 1);
  EXPECT_EQ(ctl->LastNotifySTType, 2);

  Program viewer(S("viewer"));
  main.byRoom[S("T1")] = {viewer.h(), S("{V}")};
  struct Case {
    int notifyId;
    quint32 message;
    int size;
  };
  const Case cases[] = {{366, 1005, 960}, {367, 1006, 960}, {368, 1004, 2048}, {317, 1002, 960}, {369, 0, 0}};
  for (const Case& c : cases) {
    viewer.received.clear();
    viewer.payloads.clear();
    if (c.notifyId >= 365)
      ctl->SessionTransferNotify(Transfer(c.notifyId, S("T1")));
    else
      ctl->SessionShareNotify(Transfer(c.notifyId, S("T1")));
    if (!c.message) {
      EXPECT_TRUE(viewer.received.empty()) << c.notifyId;
      continue;
    }
    ASSERT_EQ(viewer.received.size(), 1u) << c.notifyId;
    EXPECT_EQ(viewer.received[0], c.message);
    const QByteArray payload = viewer.payloads[0].mid(136);
    ASSERT_EQ(payload.size(), c.size) << c.notifyId;
    if (c.size == 960) {
      EXPECT_EQ(ShareNoticeRecord::Read(payload).RequesterName, S("Agent Seven"));
      EXPECT_EQ(ShareNoticeRecord::Read(payload).RoomID, S("T1"));
    } else {
      EXPECT_EQ(ShareInfoRecord::Read(payload).URID, S("U-T1"));
      EXPECT_EQ(ShareInfoRecord::Read(payload).GUID, S("{GUID-T1}"));
    }
  }
}

TEST_F(NoticeTest, ShareConfirmationsGoToTheChatOrTheViewerOnly) {
  QObject gui;
  ASSERT_TRUE(ctl->OpenSharedNetwork(&gui));
  hv::session::SharedNetwork chat(S("S1"));
  std::vector<quint32> chatGot;
  chat.SetListener([&](hv::WindowHandle, quint32 id, const QByteArray& data) {
    chatGot.push_back(id);
    EXPECT_EQ(data.size(), id == 102 ? 960 : 2048);
    return 1;
  });
  ASSERT_TRUE(chat.Open());
  Program viewer(S("viewer"));
  main.byRoom[S("S1")] = {viewer.h(), S("{V}")};

  struct Case {
    int notifyId, stType;
    quint32 toChat, toViewer;
  };
  const Case cases[] = {{318, 1, 102, 0}, {319, 1, 101, 0}, {318, 2, 0, 1003}, {319, 3, 0, 1001}};
  for (const Case& c : cases) {
    chatGot.clear();
    viewer.received.clear();
    ctl->SessionShareNotify(Transfer(c.notifyId, S("S1"), c.stType));
    hvtest::SpinUntil([&] { return !c.toChat || !chatGot.empty(); }, 2000);
    EXPECT_EQ(chatGot, c.toChat ? std::vector<quint32>{c.toChat} : std::vector<quint32>{}) << c.notifyId << "/" << c.stType;
    EXPECT_EQ(viewer.received, c.toViewer ? std::vector<quint32>{c.toViewer} : std::vector<quint32>{})
        << c.notifyId << "/" << c.stType;
  }
  ctl->CloseSharedNetwork();
  // Without the shared network a chat's confirmation goes nowhere (and never to the viewer).
  viewer.received.clear();
  ctl->SessionShareNotify(Transfer(318, S("S1"), 1));
  EXPECT_TRUE(viewer.received.empty());
}

TEST_F(NoticeTest, ViewerAndChatStatesFeedTheSessionList) {
  struct Case {
    int code;
    unsigned msg;
    int kind;
    bool match, close;
  };
  const Case viewerCases[] = {
      {1304, hv::WM_SESSIONLIST_ITEM_SET, 2, true, true},
      {1321, hv::WM_SESSIONLIST_ITEM_SET, 8, true, true},
      {1325, hv::WM_SESSIONLIST_ITEM_SET, 8, true, true},
      {1351, hv::WM_SESSIONLIST_ITEM_SET, 32, true, true},
      {1318, hv::WM_SESSIONLIST_ITEM_SESSION_CLOSE, 2, true, false},
      {1352, hv::WM_SESSIONLIST_ITEM_SESSION_CLOSE, 2, true, false},
      {1302, 0, 0, false, false},
      {1350, 0, 0, false, false},
  };
  for (const Case& c : viewerCases) {
    main.seen.clear();
    ctl->ViewerState(c.code, S("{G}"), S("R"), S("Kim"), 2);
    if (!c.msg) {
      EXPECT_TRUE(main.seen.empty()) << c.code;
      continue;
    }
    ASSERT_EQ(main.seen.size(), 1u) << c.code;
    EXPECT_EQ(main.seen[0].msg, c.msg) << c.code;
    const auto& item = std::get<SessionItemInfo>(main.seen[0].record);
    EXPECT_EQ(item.Kind, c.kind) << c.code;
    EXPECT_EQ(std::tie(item.RoomID, item.GUID, item.CustomerName), std::make_tuple(S("R"), S("{G}"), S("Kim")));
    EXPECT_EQ(item.MatchGUID, c.match) << c.code;
    EXPECT_EQ(item.SendClose, c.close) << c.code;
    EXPECT_EQ(item.Window, 0);
  }

  struct ChatCase {
    int code;
    bool withGuid;
    int kind;  // 0: nothing sent
    bool close;
    QString room, guid;
  };
  const ChatCase chatCases[] = {
      {1309, false, 2, true, QString(), S("CR")},  // three values: the room goes to the GUID slot
      {1323, false, 2, true, QString(), S("CR")},
      {1204, true, 1, false, S("CR"), S("{CG}")},
      {1202, true, 0, false, {}, {}},
      {1203, false, 0, false, {}, {}},
  };
  for (const ChatCase& c : chatCases) {
    main.seen.clear();
    ctl->ChatState(c.code, S("CR"), S("Lee"), c.withGuid ? S("{CG}") : QString(), c.withGuid);
    if (!c.kind) {
      EXPECT_TRUE(main.seen.empty()) << c.code;
      continue;
    }
    ASSERT_EQ(main.seen.size(), 1u);
    EXPECT_EQ(main.seen[0].msg, hv::WM_SESSIONLIST_ITEM_REMOVE);
    const auto& item = std::get<SessionItemInfo>(main.seen[0].record);
    EXPECT_EQ(item.Kind, c.kind) << c.code;
    EXPECT_EQ(item.RoomID, c.room) << c.code;
    EXPECT_EQ(item.GUID, c.guid) << c.code;
    EXPECT_EQ(item.CustomerName, S("Lee"));
    EXPECT_FALSE(item.MatchGUID);
    EXPECT_EQ(item.SendClose, c.close) << c.code;
  }
}

TEST_F(NoticeTest, RejectionCancellationAndTextsReachTheRightViewer) {
  Program viewer(S("viewer"));
  main.byGuid[S("{G}")] = {viewer.h(), S("{G}")};
  main.byRoom[S("R")] = {viewer.h(), S("{G}")};
  ctl->SSvrMsgRequestReject(S("Kim"), S("{G}"), 3);
  ctl->SSvrMsgRequestReject(S("Kim"), S("{G}"), 1);
  ctl->SSvrMsgRequestCancel(S("Kim"), S("{G}"), S("R"));
  ctl->SSvrMsgRequestReject(S("Kim"), S("{unknown}"), 3);  // no session: nothing sent
  EXPECT_EQ(viewer.received, (std::vector<quint32>{1316, 1319, 1317}));
  for (const QByteArray& p : viewer.payloads) EXPECT_EQ(p.size(), 136);  // no data

  viewer.received.clear();
  viewer.payloads.clear();
  ctl->CustomerConnectInfo(S("R"), S("Firefox"), S("via helper"), S("Linux"));
  ctl->ViewerDownloadFile(S("R"), S("report.pdf"));
  ctl->CustomerPreparing(S("R"), 1001, S("2/6 updating"));
  ctl->ViewerDownloadFile(S("other room"), S("x"));  // no viewer there: lost, logged
  ASSERT_EQ(viewer.received, (std::vector<quint32>{1312, 1314, 1313}));
  const CustomerConnectRecord r = CustomerConnectRecord::Read(viewer.payloads[0].mid(136));
  EXPECT_EQ(viewer.payloads[0].size(), 136 + 3072);
  EXPECT_EQ(std::tie(r.RoomID, r.BrowserName, r.ThirdText, r.OsName),
            std::make_tuple(S("R"), S("Firefox"), S("via helper"), S("Linux")));
  EXPECT_EQ(r.HelperCustomerURL, pages.Url(S("URL_HELPER_CUSTOMER")));
  EXPECT_EQ(NoticeTextRecord::Read(viewer.payloads[1].mid(136)).Text, S("report.pdf"));
  EXPECT_EQ(NoticeTextRecord::Read(viewer.payloads[2].mid(136)).Text, S("2/6 updating"));
}

TEST_F(NoticeTest, ReconnectClosesTheOldViewerAndStartsANewOne) {
  ProvideViewer();
  ctl->ViewerCloseGraceMs = 100;
  Program old(S("old viewer"));
  main.byRoom[S("KR")] = {old.h(), S("{OLD}")};
  struct Case {
    int stType;
    bool acts;
    bool closePage;
  };
  const Case cases[] = {{4, true, true}, {5, true, false}, {6, true, true}, {7, false, false}, {0, false, false}};
  int started = 0;
  for (const Case& c : cases) {
    pages.Clear();
    old.received.clear();
    main.seen.clear();
    HostReconnectInfo info;
    info.KillRoomID = S("KR");
    info.ViewerGUID = S("{NEW-VIEWER}");
    info.STType = c.stType;
    info.Month = S("01");
    ctl->SessionReconnectNotify(info);
    EXPECT_EQ(main.Of(hv::WM_SESSIONLIST_ITEM_BY_ROOM).size(), c.acts ? 1u : 0u) << c.stType;
    EXPECT_EQ(old.received, c.acts ? std::vector<quint32>{1306} : std::vector<quint32>{}) << c.stType;
    const QStringList close = pages.Bodies(S("URL_MOBILE_VIEWER_CLOSE"));
    if (c.closePage) {
      ASSERT_EQ(close.size(), 1) << c.stType;
      EXPECT_EQ(close[0], S("room_id=KR&encurid=E%2b1%3d&guid={OLD}&caller=viewer"));
    } else {
      EXPECT_TRUE(close.isEmpty()) << c.stType;
    }
    const QStringList session = pages.Bodies(S("URL_ZVIEWER_WAIT"));
    EXPECT_EQ(session.size(), c.acts ? 1 : 0) << c.stType;
    if (c.acts) {
      EXPECT_TRUE(session[0].contains(S("{NEW-VIEWER}"))) << session[0].toStdString();
      ++started;
    }
  }
  ASSERT_TRUE(hvtest::SpinUntil([&] { return RunTypes().size() == started; }, 5000));
  for (int t : RunTypes()) EXPECT_EQ(t, 1024);
}

// After asking the old viewer to close, only a viewer this console started under that GUID and
// still running that program is ended by force; any other process is left alone.
TEST_F(NoticeTest, ReconnectForceEndsOnlyItsOwnViewer) {
  ctl->ViewerCloseGraceMs = 100;
  Program window(S("old viewer"));  // takes 1306 but does not close
  struct Case {
    const char* name;
    bool remember;
    QString program;  // what the console kept at launch; empty: what the process runs
    bool ended;
  };
  const Case cases[] = {
      {"started by the console", true, QString(), true},
      {"not started by the console", false, QString(), false},
      {"now running another program", true, S("/bin/true"), false},
  };
  for (const Case& c : cases) {
    QProcess process;
    process.start(S("sleep"), {S("30")});
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(hvtest::SpinUntil([&] { return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(process.processId())).endsWith(S("sleep")); }, 3000));
    const QString guid = S("{VIEWER-") + QString::fromLatin1(c.name).left(3) + QLatin1Char('}');
    if (c.remember) ctl->RememberViewerProcess(guid, process.processId(), c.program);
    main.byRoom[S("KR")] = {window.h(), guid};
    window.received.clear();
    ctl->SessionReconnectProcess(5, window.h(), guid, S("KR"));
    EXPECT_EQ(window.received, std::vector<quint32>{1306}) << c.name;
    EXPECT_EQ(process.waitForFinished(2000), c.ended) << c.name;
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(2000);
    }
  }
  // Without a window nothing happens at all.
  window.received.clear();
  ctl->SessionReconnectProcess(4, 0, S("{X}"), S("KR"));
  EXPECT_TRUE(window.received.empty());
  EXPECT_TRUE(pages.Bodies(S("URL_MOBILE_VIEWER_CLOSE")).isEmpty());
}

// A flood of requests with repeats, withdrawals and clicks on notices withdrawn a moment before:
// every notice shown is either still counted or was removed with a message, and the maps stay
// bounded.
TEST_F(NoticeTest, FloodOfRequestsStaysConsistentAndBounded) {
  const int rooms = CMainControl::kMaxPendingNotices + 400;
  for (int i = 0; i < rooms; ++i) {
    const QString room = QStringLiteral("F%1").arg(i);
    ctl->CustomerNotify(Customer(room, QString(300, QLatin1Char('n'))), 0);
    if (i % 3 == 0) ctl->CustomerNotify(Customer(room), 0);  // repeated
    if (i % 5 == 0) {
      int number = -1;
      for (auto it = ctl->CustomerPopups.cbegin(); it != ctl->CustomerPopups.cend(); ++it)
        if (it->RoomId() == room) number = it.key();
      ctl->CustomerNotify(Customer(room), 1);  // withdrawn ...
      ctl->NotifyPopUpClick(number, 1);        // ... and clicked a moment later: nothing happens
    }
  }
  EXPECT_LE(ctl->CustomerPopups.size(), CMainControl::kMaxPendingNotices);
  EXPECT_GE(ctl->CustomerPopups.size(), CMainControl::kMaxPendingNotices - 1);
  EXPECT_EQ(ctl->CustomerPopups.first().RoomId(), QStringLiteral("F1"));  // the oldest are kept
  const int shown = int(main.Of(hv::WM_NOTIFY_SUPPORT_REQUEST).size());
  const int removed = int(main.Of(hv::WM_NOTIFY_REMOVE).size());
  EXPECT_EQ(shown - removed, ctl->CustomerPopups.size());
  EXPECT_TRUE(main.Of(hv::WM_WAITLIST_SHOW_REQUEST).empty());
  EXPECT_TRUE(pages.Requests().empty());
  // A full map still lets a withdrawal through and then takes a new request.
  ctl->CustomerNotify(Customer(S("F1")), 1);
  ctl->CustomerNotify(Customer(S("late")), 0);
  EXPECT_EQ(ctl->CustomerPopups.last().RoomId(), S("late"));
}
