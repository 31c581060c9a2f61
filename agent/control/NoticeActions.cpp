// The agent's answers to the notices, on the GUI thread: a customer request is opened in the
// real-time request list (a redistributed one is first taken over with the action page), a
// transfer or share request is confirmed by starting its session and reporting the outcome, or
// rejected. Also the address of the service's notice pages.
#include "agent/control/MainControl.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"
#include "common/FormBody.h"

#include <QDateTime>

namespace {

constexpr uintptr_t kScRestore = 0xF120;

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

QString ConfirmForm(const QString& encurid, int query) {
  return hv::FormBody().Add("encurid", encurid).Add("sr_query", query).Text();
}

// Starts the viewer of a confirmed transfer or share request; true when it started.
bool RunRoomViewer(CMainControl& control, const QString& roomId, int runType) {
  return control.RunViewer(QString(), 0, roomId, runType, QString(), QString(), QString(), QString(), QString(),
                           QString(), 0, QString(), QString()) == 1;
}

// The outcome of an answer page: "CMainControl::NotifyPopUpClick - <what>", with " Error" on failure.
void LogNoticeAnswer(int result, const char* what) {
  if (result == HVWeb::PageSuccess)
    HVLOG(0, "CMainControl::NotifyPopUpClick - %s", what);
  else
    HVLOG(3, "CMainControl::NotifyPopUpClick - %s Error", what);
}

}  // namespace

int CMainControl::NoticeAnswerCode(int number, int button) const {
  if (CustomerPopups.contains(number)) return button ? 1 : 3;
  if (TransferPopups.contains(number)) return button ? 7 : 8;
  if (SharePopups.contains(number)) return button ? 5 : 6;
  return 9;
}

void CMainControl::NotifyPopUpClick(int number, int button) {
  HVLOG(0, "==>CMainControl::NotifyPopUpClick()");
  // Open dialogs are closed before anything else, so the answer below runs with none of them still
  // on screen.
  CloseOpenDialogs();
  // Button 0 rejects and any other value confirms; a number found in no map gives 9, and then only
  // the removals below run.
  const int code = NoticeAnswerCode(number, button);
  if (code != 9) {
    // Copies: starting a session may show a message box, during which more commands arrive and
    // change the maps.
    const SessionTransferInfo transfer = TransferPopups.value(number);
    const SessionTransferInfo share = SharePopups.value(number);
    // NotifyAction runs for every answer code, not only code 1, so a minimized main window is
    // restored for rejections too.
    NotifyAction(number, code);
    switch (code) {
      case 1:
        return;  // the customer notice stays until its request ends
      case 3:
        HVLOG(0, "CMainControl::NotifyPopUpClick - Popup notify : click cancel");
        break;
      case 7:
        TransferConfirm(transfer);
        break;
      case 8:
        TransferReject(transfer);
        break;
      case 5:
        ShareConfirm(share);
        break;
      case 6:
        ShareReject(share);
        break;
      default:
        break;
    }
  }
  // The number is removed from all three maps whatever the answer was. A rejected or cancelled
  // customer notice (code 3) is dropped here, unlike code 1, which returned above.
  TransferPopups.remove(number);
  SharePopups.remove(number);
  CustomerPopups.remove(number);
  HVLOG(0, "<==CMainControl::OnPopUpNotify()");
}

// Acts only on code 1, a confirmed customer notice. For every other code it does nothing beyond
// restoring a minimized main window.
void CMainControl::NotifyAction(int number, int code) {
  HVLOG(0, "==>CMainFrame::NotifyAction()");
  CustomerRecord record;
  const auto it = CustomerPopups.constFind(number);
  // A number that is not a customer notice gets flags 4, which makes a code-1 answer take the
  // plain open-the-request path.
  if (it != CustomerPopups.cend())
    record = *it;
  else
    record.flags = 4;
  // kScRestore is posted as the system command to the main frame, and only when a minimized check
  // is installed and reports true.
  if (MainWindowMinimized && MainWindowMinimized()) PostToWindow(enWndMainFrame, hv::WM_SYSCOMMAND, kScRestore);
  auto openRequest = [&] {
    // Sent, not posted, so the request list is on screen before the show-request message below
    // reaches it.
    SendToWindow(enWndMainFrame, hv::WM_SHOW_WAITLIST);
    // The real-time list takes the text as the request's guid and frees it.
    auto* guid = new QString(record.RoomId());
    // Once the post succeeds the receiver owns guid. If it fails, the string is deleted here and
    // never reaches anyone.
    if (!PostToWindow(enWndWaitTabSupport, hv::WM_WAITLIST_SHOW_REQUEST, reinterpret_cast<uintptr_t>(guid))) {
      delete guid;
      // No request list to show it in: start its session the way the list would.
      StartRequestedSupport(record.RoomId());
    }
  };
  // Example: flags 0x1 opens the request and 0x9 opens nothing. 0x4 opens it, and 0xC first takes
  // the request over with REDISTRIBUTEOK and then opens it. Bits 0x1/0x2 are tested first, so with
  // 0x5 the 0x4 branch is never reached.
  if (code == 1) {
    const int flags = record.flags;
    if (flags & 0x3) {
      if (!(flags & 0x8)) openRequest();
    } else if (flags & 0x4) {
      // The request is opened whatever the action page returned.
      if (flags & 0x8) CallActionPage(QStringLiteral("REDISTRIBUTEOK"), record);
      openRequest();
    }
  }
  HVLOG(0, "<==CMainFrame::NotifyAction()");
}

// Posts command to the agent action page for the record's room and customer. The result is true
// only when a page call returns PageSuccess.
bool CMainControl::CallActionPage(const QString& command, const CustomerRecord& record) {
  AgentWeb& web = AfxWeb();
  const LoginValues& v = web.Values();
  // Every value is escaped: the customer's name comes from the customer and must not add or
  // override a field. Spaces become "+".
  const QString body = hv::FormBody()
                           .Add("cmd", command)
                           .Add("encurid", web.Encurid())
                           .Add("room_id", record.RoomId())
                           .Add("waid", web.Encurid())
                           .Add("encwcid", record.CustomerId())
                           .Add("customer_nm", record.CustomerName())
                           .Add("relay_id", v.scenterId)
                           .Add("relay_role_id", v.sgroupId)
                           .Add("separate_type", v.separateType)
                           .Text();
  HVLOG(0, "==>Web CMainControl::CallActionPage");
  HVLOG(0, "-> Web Query::CMainControl::CallActionPage(AgentActionPage=%s)",
        Utf8(web.Url(QStringLiteral("URL_AGENTACTION"))).constData());
  // The address is built again after each server switch, so every attempt goes to the host
  // currently selected.
  int result = web.CallPageCode(web.Url(QStringLiteral("URL_AGENTACTION")), body);
  HVLOG(0, "<- Web Query::CMainControl::CallActionPage, Result = %d", result);
  // Only a transport failure tries the other authentication servers. An answer that is not success
  // but arrived still ends the call with false.
  if (result == HVWeb::PageTransportFailed) {
    HVLOG(3, "CallActionPage Report_ServerOut called(%s)", Utf8(web.Url(QStringLiteral("URL_AGENTACTION"))).constData());
    for (int i = 0; i < web.AuthServerCount(); ++i) {
      const QString host = web.AlternateAuthHost(i);
      // An empty alternate host is skipped and uses up no try.
      if (host.isEmpty()) continue;
      web.SwitchAuthServer(host);
      result = web.CallPageCode(web.Url(QStringLiteral("URL_AGENTACTION")), body);
      HVLOG(0, "<- Web Query::CMainControl::CallActionPage - 1, Result = %d", result);
      // Stops at the first server that answers at all. Example: the first alternate fails
      // transport and the second answers with an error, so the loop stops there and false is
      // returned.
      if (result != HVWeb::PageTransportFailed) {
        HVLOG(0, "CMainControl::CallActionPage called(return = %d)", result);
        break;
      }
      HVLOG(3, "CMainControl::CallActionPage Report_ServerOut called(%s)", Utf8(host).constData());
    }
  }
  HVLOG(0, "<==Web CMainControl::CallActionPage");
  return result == HVWeb::PageSuccess;
}

// --- transfer and share answers ---------------------------------------------------------------------

int CMainControl::PostNoticeAnswer(const QString& url, const QString& body) {
  // m_answerDeadlineMs is nonzero only while RemoveAllNotify runs, and it is reset to 0 when that
  // finishes.
  if (m_answerDeadlineMs) {
    // Part of a RemoveAllNotify: each post gets only what is left of the common budget.
    const qint64 left = m_answerDeadlineMs - QDateTime::currentMSecsSinceEpoch();
    // With the budget spent, the answer is not sent and the call reports a transport failure,
    // which the callers log as an error.
    if (left <= 0) {
      HVLOG(3, "CMainControl::NotifyPopUpClick : no time left to answer the notice (%s), not sent", Utf8(url).constData());
      return HVWeb::PageTransportFailed;
    }
    // The cap is built with the milliseconds that remain and lives across the page call. Example:
    // a deadline 3000 ms ahead, reached after 2200 ms, leaves 800.
    const HttpClient::ThreadTimeoutCap cap{int(left)};
    return AfxWeb().CallPageCode(url, body);
  }
  return AfxWeb().CallPageCode(url, body);
}

bool CMainControl::StartChatForNotice(const QString& roomId, int runType, const QString& page, const QString& guid) {
  // Tests put their own start here; the console starts the chat program itself.
  if (m_startChat) return m_startChat(roomId, runType, page, guid);
  return RunChatForApp(roomId, runType, std::nullopt, page, guid);
}

void CMainControl::TransferConfirm(const SessionTransferInfo& info) {
  AgentWeb& web = AfxWeb();
  const QString page = web.Url(QStringLiteral("URL_SESSIONTRANSFER_CONFIRM"));
  HVLOG(0, "CMainControl::NotifyPopUpClick - NotifyBtn_ST_Confirm(session trans confirm page=%s)", Utf8(page).constData());
  bool started = false;
  // STType picks the program and its run type: 1 starts the chat with 2, 2, 4 and 5 start the
  // viewer with 4, and 3 starts it with 8. Any other type starts nothing and is reported as a
  // rejection.
  switch (info.STType) {
    case 1:
      HVLOG(0, "NotifyBtn_ST_Confirm : Run Chat");
      started = StartChatForNotice(info.RoomID, 2, QString(), QString());
      break;
    case 2:
    case 4:
    case 5:
      started = RunRoomViewer(*this, info.RoomID, 4);
      break;
    case 3:
      HVLOG(0, "NotifyBtn_ST_Confirm : Run Chat2");
      started = RunRoomViewer(*this, info.RoomID, 8);
      break;
    default:
      break;
  }
  // The service is told the transfer is accepted (sr_query 1) only when the session started.
  // Otherwise the same page gets sr_query 0.
  if (started) {
    HVLOG(0, "CMainControl::NotifyPopUpClick : SessionTransfer - click confirm");
    const int r = PostNoticeAnswer(web.Url(QStringLiteral("URL_SESSIONTRANSFER_CONFIRM")), ConfirmForm(web.Encurid(), 1));
    LogNoticeAnswer(r, "NotifyBtn_ST_Confirm");
    return;
  }
  HVLOG(0, "==>Web Query::NotifyBtn_ST_Reject(session trans confirm page=%s)", Utf8(page).constData());
  const int r = PostNoticeAnswer(web.Url(QStringLiteral("URL_SESSIONTRANSFER_CONFIRM")), ConfirmForm(web.Encurid(), 0));
  if (r != HVWeb::PageSuccess) HVLOG(3, "CMainControl::NotifyPopUpClick - NotifyBtn_ST_Reject Error");
  HVLOG(3, "<==CMainControl::NotifyPopUpClick - NotifyBtn_ST_Reject --------------- Fail RunView()");
}

// The transfer's details are not needed: a rejection carries only the agent ID and sr_query 0.
void CMainControl::TransferReject(const SessionTransferInfo&) {
  AgentWeb& web = AfxWeb();
  const int r = PostNoticeAnswer(web.Url(QStringLiteral("URL_SESSIONTRANSFER_CONFIRM")), ConfirmForm(web.Encurid(), 0));
  LogNoticeAnswer(r, "NotifyBtn_ST_Reject");
}

void CMainControl::ShareConfirm(const SessionTransferInfo& info) {
  AgentWeb& web = AfxWeb();
  HVLOG(0, "CMainControl::NotifyPopUpClick : SessionShare - click confirm");
  HVLOG(0, "CMainControl::NotifyPopUpClick - NotifyBtn_SS_Confirm m_nSSType : %d", info.STType);
  bool started = false;
  // Run types for a share differ from a transfer: 1 starts the chat with 128, 2 starts the viewer
  // with 256, and 3 starts it with 512. Other types fall through to a rejection.
  switch (info.STType) {
    case 1:
      HVLOG(0, "NotifyBtn_SS_Confirm : Run Chat");
      // The chat program reports to the service itself.
      StartChatForNotice(info.RoomID, 128, web.Url(QStringLiteral("URL_SUPPORTREQUEST_CUSTOMER_VIEW")), info.GUID);
      // Returns whether or not the chat started, so nothing is posted here for a chat share.
      return;
    case 2:
      started = RunRoomViewer(*this, info.RoomID, 256);
      break;
    case 3:
      HVLOG(0, "NotifyBtn_SS_Confirm : Run Chat2");
      started = RunRoomViewer(*this, info.RoomID, 512);
      break;
    default:
      break;
  }
  const QString page = web.Url(QStringLiteral("URL_SUPPORT_ROUNDSHARE_CONFIRM"));
  if (started) {
    HVLOG(0, "==>Web Query::NotifyBtn_SS_Confirm(session share confirm page=%s)", Utf8(page).constData());
    const int r = PostNoticeAnswer(page, ConfirmForm(web.Encurid(), 1));
    LogNoticeAnswer(r, "NotifyBtn_SS_Confirm");
    return;
  }
  HVLOG(0, "==>Web Query::NotifyBtn_SS_Reject:default(SessionShareConfirmPag=%s)", Utf8(page).constData());
  const int r = PostNoticeAnswer(page, ConfirmForm(web.Encurid(), 0));
  LogNoticeAnswer(r, "NotifyBtn_SS_Reject:default");
  HVLOG(3, "CMainControl::NotifyPopUpClick - NotifyBtn_SS_Reject:default -------- Fail RunView()");
}

void CMainControl::ShareReject(const SessionTransferInfo& info) {
  AgentWeb& web = AfxWeb();
  HVLOG(0, "CMainControl::NotifyPopUpClick - Popup notify : SessionShare - click reject");
  // A chat share is refused on the chat share page, with its own field names and the room ID.
  // Every other type uses the round-share page with the usual form.
  if (info.STType == 1) {
    const QString page = web.Url(QStringLiteral("URL_CHATSESSIONSHARE_CONFIRM"));
    HVLOG(0, "==>Web Query::NotifyBtn_SS_Reject:SS_Chat(chatSessionShareConfirm=%s, roomid=%s)", Utf8(page).constData(),
          Utf8(info.RoomID).constData());
    const QString body =
        hv::FormBody().Add("agentId", web.Encurid()).Add("roomId", info.RoomID).Add("srQuery", 0).Text();
    const int r = PostNoticeAnswer(page, body);
    LogNoticeAnswer(r, "NotifyBtn_SS_Reject:SS_Chat");
    return;
  }
  const QString page = web.Url(QStringLiteral("URL_SUPPORT_ROUNDSHARE_CONFIRM"));
  HVLOG(0, "==>Web Query::NotifyBtn_SS_Reject:default(SessionShareConfirmPag=%s)", Utf8(page).constData());
  const int r = PostNoticeAnswer(page, ConfirmForm(web.Encurid(), 0));
  LogNoticeAnswer(r, "NotifyBtn_SS_Reject:default");
}

// --- notice pages ----------------------------------------------------------------------------------

void CMainControl::NotifyDialog(const QString& path, bool urgent) {
  HVLOG(0, "==>CMainControl::NotifyDialog");
  QString page = path;
  // &amp; is decoded before the path check, so the check sees the address as it will be used.
  page.replace(QLatin1String("&amp;"), QLatin1String("&"));
  // Every {language} in the path is replaced by the console's language.
  page.replace(QLatin1String("{language}"), Language);
  // Only a path on the authentication server: anything else ("@other.host/x", "evil.com/x")
  // would turn the address into one of another host.
  bool clean = page.startsWith(QLatin1Char('/'));
  // Any control character, including CR, LF, tab and DEL, rejects the whole path.
  for (const QChar c : page)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) clean = false;
  if (!clean) {
    HVLOG(3, "CMainControl::NotifyDialog : not a path on the service, dropped (%s)", Utf8(page.left(200)).constData());
    return;
  }
  const LoginValues& v = AfxWeb().Values();
  const QString scheme = v.authUseSsl != QLatin1String("0") ? QStringLiteral("https://") : QStringLiteral("http://");
  const QString address = QStringLiteral("%1%2:%3").arg(scheme, v.authAddr, v.authPort) + page;
  HVLOG(0, "CMainControl::NotifyDialog URL : %s", Utf8(address).constData());
  auto* request = new NoticeRequest{address, urgent};
  bool delivered = false;
  // An urgent notice uses its own window message. The call waits without a time limit and reports
  // through delivered whether the main frame received the request.
  m_windows.SendToWindowTimeout(enWndMainFrame, urgent ? hv::WM_URGENT_NOTICE_DIALOG : hv::WM_NOTICE_DIALOG, 0,
                                reinterpret_cast<intptr_t>(request), hv::WindowDirectory::kWaitForever, &delivered);
  // When delivered, the main frame owns request; otherwise it is freed here so it does not leak.
  if (!delivered) delete request;
  HVLOG(0, "<==CMainControl::NotifyDialog");
}
