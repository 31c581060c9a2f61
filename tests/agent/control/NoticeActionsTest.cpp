// The agent's answers to notices: answer codes, the customer's action page, transfer and share
// confirmation and rejection with their pages, the answers at logout, and notice-page addresses.
#include "tests/agent/control/NoticeTestSupport.h"

#include <QElapsedTimer>

using namespace noticetest;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
// Expected transfer and share answers: the escaped ID, then sr_query 1 for accept and 0 for
// refuse. The same escaped value appears as agentId in chat-share answers.
const QString kConfirm1 = QStringLiteral("encurid=E%2b1%3d&sr_query=1");
const QString kConfirm0 = QStringLiteral("encurid=E%2b1%3d&sr_query=0");
}  // namespace

// The code depends on the map holding the number and on the button. Customer gives 1 or 3, and any
// nonzero button counts as accept, so 7 gives 1. Share gives 5 or 6, transfer gives 7 or 8, and a
// number in no map gives 9 for either button.
TEST_F(NoticeTest, AnswerCodesByMapAndButton) {
  const int c = ctl->NextPopupNumber(), t = ctl->NextPopupNumber(), s = ctl->NextPopupNumber();
  ctl->CustomerPopups.insert(c, Customer(S("C"), S("Kim"), 0));
  ctl->TransferPopups.insert(t, Transfer(365, S("T")));
  ctl->SharePopups.insert(s, Transfer(316, S("S")));
  struct Case {
    int number, button, code;
  };
  const Case cases[] = {{c, 1, 1}, {c, 0, 3}, {c, 7, 1}, {s, 1, 5}, {s, 0, 6}, {t, 1, 7}, {t, 0, 8}, {999, 1, 9}, {999, 0, 9}};
  for (const Case& k : cases) EXPECT_EQ(ctl->NoticeAnswerCode(k.number, k.button), k.code) << k.number << "/" << k.button;

  // Accepting a customer notice leaves it counted; rejecting it erases it without a post; a
  // number in no map changes nothing.
  ctl->NotifyPopUpClick(c, 1);
  EXPECT_TRUE(ctl->CustomerPopups.contains(c));
  ctl->NotifyPopUpClick(999, 1);
  // The unknown number changed nothing, so all three entries are still counted.
  EXPECT_EQ(PopupCount(), 3);
  ctl->NotifyPopUpClick(c, 0);
  EXPECT_FALSE(ctl->CustomerPopups.contains(c));
  // Rejecting the customer notice removed it without posting any page.
  EXPECT_TRUE(pages.Requests().empty());
}

TEST_F(NoticeTest, AcceptingACustomerNoticeByItsFlags) {
  struct Case {
    int flags;
    bool actionPage, opens;
  };
  // The flags decide whether accepting posts to the action page and opens the wait list. E.g. 12
  // does both, 1, 2 and 4 only open the list, and 10, 8 and 0 do neither.
  const Case cases[] = {{1, false, true}, {2, false, true}, {10, false, false}, {4, false, true},
                        {12, true, true}, {0, false, false}, {8, false, false}};
  for (const Case& c : cases) {
    // Both records are cleared so each case counts only its own requests and messages.
    pages.Clear();
    main.seen.clear();
    const int number = ctl->NextPopupNumber();
    ctl->CustomerPopups.insert(number, Customer(S("ROOM-7"), S("Kim"), c.flags));
    ctl->NotifyPopUpClick(number, 1);
    EXPECT_EQ(pages.Bodies(S("URL_AGENTACTION")).size(), c.actionPage ? 1 : 0) << c.flags;
    EXPECT_EQ(main.Of(hv::WM_SHOW_WAITLIST).size(), c.opens ? 1u : 0u) << c.flags;
  }
  // The request list takes the room as the request's guid (window 8 here).
  MainWindow list;
  // Registered for this part only and unregistered before the local window goes out of scope.
  ctl->RegisterWindow(enWndWaitTabSupport, &list);
  const int number = ctl->NextPopupNumber();
  ctl->CustomerPopups.insert(number, Customer(S("ROOM-8"), S("Kim"), 4));
  ctl->NotifyPopUpClick(number, 1);
  // Waits up to 2000 ms, since the request message reaches the list window only after the click
  // returns.
  ASSERT_TRUE(hvtest::SpinUntil([&] { return !list.Of(hv::WM_WAITLIST_SHOW_REQUEST).empty(); }, 2000));
  EXPECT_EQ(std::get<QString>(list.Of(hv::WM_WAITLIST_SHOW_REQUEST)[0].record), S("ROOM-8"));
  ctl->RegisterWindow(enWndWaitTabSupport, nullptr);
}

// A customer's name and ID come from outside: "&", "=", "+" and "%" inside a value must not add
// or override a field; spaces still become "+".
TEST_F(NoticeTest, ActionPageEscapesEveryValue) {
  struct Case {
    const char* name;
    const char* sent;
  };
  const Case cases[] = {
      {"Kim  Lee", "Kim++Lee"},
      {"a&encurid=evil", "a%26encurid%3devil"},
      {"1+1=2 50%", "1%2b1%3d2+50%25"},
  };
  for (const Case& c : cases) {
    pages.Clear();
    // The room and the replaced s[0] also carry a space and an ampersand. The expected body shows
    // spaces as + and &, = and + as %26, %3d and %2b, all in lower-case hex.
    CustomerRecord r = Customer(S("R 1"), S(c.name), 12);
    r.s[0] = S("w&c");
    EXPECT_TRUE(ctl->CallActionPage(S("REDISTRIBUTEOK"), r));
    const QStringList bodies = pages.Bodies(S("URL_AGENTACTION"));
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0], S("cmd=REDISTRIBUTEOK&encurid=E%2b1%3d&room_id=R+1&waid=E%2b1%3d&encwcid=w%26c&customer_nm=") +
                             S(c.sent) + S("&relay_id=C+1&relay_role_id=G%261&separate_type=2"));
  }
  // With RETCODE 501 as the answer, CallActionPage reports failure.
  pages.Answer(S("URL_AGENTACTION"), "<RETCODE>501</RETCODE>");
  EXPECT_FALSE(ctl->CallActionPage(S("REDISTRIBUTEOK"), Customer(S("R"))));
}

TEST_F(NoticeTest, TransferConfirmationStartsBySessionTypeAndReportsTheOutcome) {
  ProvideViewer();
  QStringList chats;
  struct Case {
    int stType;
    int chatStarts;  // -1: no chat start available
    const char* answer;
    int runType;  // viewer started with this run type, 0 none
    const char* chat;
  };
  // Type 1 starts a chat with run type 2 and reports sr_query 1 only when the chat start returns
  // true. Types 2 and 5 start the viewer with run type 4, type 3 with 8, and type 6 starts nothing
  // and is refused.
  const Case cases[] = {
      {1, 1, "encurid=E%2b1%3d&sr_query=1", 0, "T/2"},
      {1, 0, "encurid=E%2b1%3d&sr_query=0", 0, "T/2"},  // the chat did not start: reported as refused
      {1, -1, "encurid=E%2b1%3d&sr_query=0", 0, ""},
      {2, 0, "encurid=E%2b1%3d&sr_query=1", 4, ""},
      {5, 0, "encurid=E%2b1%3d&sr_query=1", 4, ""},
      {3, 0, "encurid=E%2b1%3d&sr_query=1", 8, ""},
      {6, 0, "encurid=E%2b1%3d&sr_query=0", 0, ""},
  };
  for (const Case& c : cases) {
    pages.Clear();
    chats.clear();
    if (c.chatStarts < 0) {
      // With no chat starter, a type 1 transfer is refused and no chat is recorded.
      ctl->m_startChat = nullptr;
    } else {
      ctl->m_startChat = [&chats, ok = c.chatStarts == 1](const QString& room, int runType, const QString& page,
                                                           const QString& guid) {
        chats << QStringLiteral("%1/%2").arg(room).arg(runType);
        EXPECT_TRUE(page.isEmpty());
        EXPECT_TRUE(guid.isEmpty());
        return ok;
      };
    }
    const int number = ctl->NextPopupNumber();
    ctl->TransferPopups.insert(number, Transfer(365, S("T"), c.stType));
    ctl->NotifyPopUpClick(number, 1);
    EXPECT_EQ(pages.Bodies(S("URL_SESSIONTRANSFER_CONFIRM")), QStringList{S(c.answer)}) << c.stType << "/" << c.chatStarts;
    EXPECT_EQ(chats.join(QLatin1Char(',')), S(c.chat)) << c.stType;
    // Whatever the outcome, the popup is removed from TransferPopups.
    EXPECT_FALSE(ctl->TransferPopups.contains(number));
    EXPECT_EQ(NewRunTypes(c.runType ? 1 : 0), c.runType ? QList<int>{c.runType} : QList<int>{}) << c.stType;
  }

  // A viewer that cannot start (no program) is reported as refused too.
  QFile::remove(m_dir.filePath(S("HVViewer")));
  pages.Clear();
  const int number = ctl->NextPopupNumber();
  ctl->TransferPopups.insert(number, Transfer(365, S("T"), 2));
  ctl->NotifyPopUpClick(number, 1);
  EXPECT_EQ(pages.Bodies(S("URL_SESSIONTRANSFER_CONFIRM")), QStringList{kConfirm0});

  // Reject.
  pages.Clear();
  // Rejecting posts only the confirm page with sr_query 0 and starts neither viewer nor chat.
  const int rejected = ctl->NextPopupNumber();
  ctl->TransferPopups.insert(rejected, Transfer(365, S("T"), 2));
  ctl->NotifyPopUpClick(rejected, 0);
  EXPECT_EQ(pages.Paths(), QStringList{S("URL_SESSIONTRANSFER_CONFIRM")});
  EXPECT_EQ(pages.Bodies(S("URL_SESSIONTRANSFER_CONFIRM")), QStringList{kConfirm0});
}

TEST_F(NoticeTest, ShareConfirmationAndRejectionBySessionType) {
  ProvideViewer();
  QStringList chats;
  ctl->m_startChat = [&chats](const QString& room, int runType, const QString&, const QString& guid) {
    chats << QStringLiteral("%1/%2/%3").arg(room).arg(runType).arg(guid);
    return true;
  };
  struct Case {
    int stType, button;
    QStringList paths;  // pages posted to, in order
    QString body;
    int runType;
  };
  // Share run types differ from transfers: type 2 gives 256 and type 3 gives 512. Type 1 starts a
  // chat with run type 128 and a guid and posts no confirmation. Unknown type 9 is refused on the
  // round-share page, and a rejected chat share uses the chat-share page with its own field names.
  const Case cases[] = {
      {1, 1, {}, {}, 0},  // a chat share reports nothing itself
      {2, 1, {S("URL_SUPPORT_ROUNDSHARE_CONFIRM")}, kConfirm1, 256},
      {3, 1, {S("URL_SUPPORT_ROUNDSHARE_CONFIRM")}, kConfirm1, 512},
      {9, 1, {S("URL_SUPPORT_ROUNDSHARE_CONFIRM")}, kConfirm0, 0},
      {1, 0, {S("URL_CHATSESSIONSHARE_CONFIRM")}, S("agentId=E%2b1%3d&roomId=S+1&srQuery=0"), 0},
      {2, 0, {S("URL_SUPPORT_ROUNDSHARE_CONFIRM")}, kConfirm0, 0},
  };
  for (const Case& c : cases) {
    pages.Clear();
    const int number = ctl->NextPopupNumber();
    ctl->SharePopups.insert(number, Transfer(316, S("S 1"), c.stType));
    ctl->NotifyPopUpClick(number, c.button);
    // Only confirmation pages are compared; other requests posted during the click are ignored.
    EXPECT_EQ(pages.Paths().filter(S("CONFIRM")), c.paths) << c.stType << "/" << c.button;
    if (!c.paths.isEmpty()) {
      EXPECT_EQ(pages.Bodies(c.paths[0]), QStringList{c.body}) << c.stType << "/" << c.button;
    }
    EXPECT_FALSE(ctl->SharePopups.contains(number));
    EXPECT_EQ(NewRunTypes(c.runType ? 1 : 0), c.runType ? QList<int>{c.runType} : QList<int>{}) << c.stType << "/" << c.button;
  }
  EXPECT_EQ(chats, QStringList{S("S 1/128/{GUID-S 1}")});
}

TEST_F(NoticeTest, RemoveAllNotifyRejectsTransfersAndSharesAndDropsCustomers) {
  for (const char* room : {"T1", "T2", "T3"}) ctl->SessionTransferNotify(Transfer(365, S(room)));
  ctl->SessionShareNotify(Transfer(316, S("S1"), 1));
  ctl->CustomerNotify(Customer(S("C1")), 0);
  ctl->CustomerNotify(Customer(S("C2")), 0);
  // Each transfer and the chat share is refused with one request, four in all, while the customer
  // notices are dropped without any request.
  ctl->RemoveAllNotify();
  EXPECT_EQ(PopupCount(), 0);
  EXPECT_EQ(pages.Bodies(S("URL_SESSIONTRANSFER_CONFIRM")), (QStringList{kConfirm0, kConfirm0, kConfirm0}));
  EXPECT_EQ(pages.Bodies(S("URL_CHATSESSIONSHARE_CONFIRM")), QStringList{S("agentId=E%2b1%3d&roomId=S1&srQuery=0")});
  EXPECT_EQ(pages.Requests().size(), 4u);  // nothing for the customers
}

// A service that never answers must not hold logout or closing for 15 s per pending notice.
TEST_F(NoticeTest, RemoveAllNotifyEndsWithinItsBudget) {
  for (const char* room : {"T1", "T2", "T3"}) ctl->SessionTransferNotify(Transfer(365, S(room)));
  ctl->SessionShareNotify(Transfer(316, S("S1"), 2));
  // Caps the whole round of answers at 1000 ms. With the page hanging, the call must end well
  // before 4 x 15 s, and the 6000 ms limit leaves room for a slow machine.
  ctl->NoticeAnswerBudgetMs = 1000;
  pages.Hang(true);
  QElapsedTimer clock;
  clock.start();
  ctl->RemoveAllNotify();
  EXPECT_LT(clock.elapsed(), 6000);  // unbounded: 4 x 15 s
  EXPECT_EQ(PopupCount(), 0);
  pages.Hang(false);
  // The cap ends with the call: a later answer gets the full time-out again.
  EXPECT_EQ(AfxWeb().EffectiveTimeoutMs(), AfxWeb().TimeoutMs());
}

// The rejections must reach the service while the session token is still valid.
TEST_F(NoticeTest, LogOutAnswersPendingNoticesBeforeTheLogoutPage) {
  ctl->SessionTransferNotify(Transfer(365, S("T1")));
  ctl->SessionTransferNotify(Transfer(365, S("T2")));
  // With the agent signed in (state 2), the expected order is both transfer refusals and then
  // URL_LOGOUT.
  ctl->SetSignInState(2);
  ctl->LogOut(false);
  EXPECT_EQ(pages.Paths(), (QStringList{S("URL_SESSIONTRANSFER_CONFIRM"), S("URL_SESSIONTRANSFER_CONFIRM"), S("URL_LOGOUT")}));
  EXPECT_EQ(PopupCount(), 0);
  // The main window still hears that the pop-up goes.
  EXPECT_TRUE(hvtest::SpinUntil([&] { return !main.Of(hv::WM_NOTIFY_REMOVE_ALL).empty(); }, 2000));
}

TEST_F(NoticeTest, NoticePageAddressIsAPathOnTheAuthenticationServer) {
  struct Case {
    const char* ssl;
    const char* path;
    bool urgent;
    const char* address;  // empty: dropped
  };
  // Only a path starting with / is accepted. ssl 1 or empty gives https and 0 gives http. &amp;
  // becomes & and {language} becomes en. An @ prefix, a missing leading slash, an empty path or
  // CR/LF in the path drops the notice with no message.
  const Case cases[] = {
      {"1", "/notice?id=1&amp;lang={language}", false, "https://auth.example:8443/notice?id=1&lang=en"},
      {"0", "/n?a=1&amp;b=2", true, "http://auth.example:8443/n?a=1&b=2"},
      {"", "/x", false, "https://auth.example:8443/x"},
      {"1", "@other.host/x", true, ""},
      {"1", "other.host/x", false, ""},
      {"1", "", false, ""},
      {"1", "/a\r\nb", false, ""},
  };
  for (const Case& c : cases) {
    SignIn(S(c.ssl));
    main.seen.clear();
    ctl->NotifyDialog(S(c.path), c.urgent);
    // An empty expected address marks a case that must post nothing to the main window.
    if (!*c.address) {
      EXPECT_TRUE(main.seen.empty()) << c.path;
      continue;
    }
    ASSERT_EQ(main.seen.size(), 1u) << c.path;
    EXPECT_EQ(main.seen[0].msg, c.urgent ? hv::WM_URGENT_NOTICE_DIALOG : hv::WM_NOTICE_DIALOG);
    const auto& request = std::get<NoticeRequest>(main.seen[0].record);
    EXPECT_EQ(request.Address, S(c.address));
    EXPECT_EQ(request.Urgent, c.urgent);
  }
}
