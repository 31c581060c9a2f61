// What the SessionServer pushes to the agent, on the GUI thread: customer requests with their
// notices, transfer and share requests, the reconnect of a session, the viewer and chat states
// that feed the session list, the service's rejections and cancellations, and the texts that are
// passed on to a room's viewer. The notice maps and the popup counter are touched only here and
// in NoticeActions.cpp, always on the GUI thread.
#include "agent/control/MainControl.h"

#include "agent/log/DeveloperLog.h"
#include "agent/session/SessionList.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/SessionRequest.h"

#include <QDateTime>
#include <QThread>

#include <csignal>

namespace {

constexpr quint32 kMsgCustomerConnect = 1312;
constexpr quint32 kMsgCustomerPreparing = 1313;
constexpr quint32 kMsgDownloadFile = 1314;
constexpr quint32 kMsgRequestRejectedBoth = 1316;
constexpr quint32 kMsgRequestCancelled = 1317;
constexpr quint32 kMsgRequestRejected = 1319;

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

// Packs who asked and for which room, for the viewer messages that announce a requester.
QByteArray RequesterPayload(const SessionTransferInfo& info) {
  hv::copydata::ShareNoticeRecord r;
  r.RequesterID = info.RequesterID;
  r.RequesterName = info.RequesterName;
  r.RoomID = info.RoomID;
  return r.Write();
}

// Packs the session's URID, GUID and room, for the viewer messages that pass on session details.
QByteArray SessionPayload(const SessionTransferInfo& info) {
  hv::copydata::ShareInfoRecord r;
  r.URID = info.URID;
  r.GUID = info.GUID;
  r.RoomID = info.RoomID;
  return r.Write();
}

// Erases the first entry of the map whose room is roomId (exact, letter case counts); its number
// or 0.
template <typename Map, typename RoomOf>
int TakeFirstOfRoom(Map& map, const QString& roomId, RoomOf roomOf) {
  // Only the first match is erased, so a room entered twice loses one notice per call. The result
  // 0 means nothing matched, and callers then send no removal.
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (roomOf(it.value()) == roomId) {
      const int number = it.key();
      map.erase(it);
      return number;
    }
  }
  return 0;
}

template <typename Map>
bool HoldsRoom(const Map& map, const QString& roomId) {
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    if (it.value().RoomID == roomId) return true;
  return false;
}

}  // namespace

// --- customer requests ----------------------------------------------------------------------------

void CMainControl::CustomerNotify(const CustomerRecord& record, int withdrawn) {
  HVLOG(0, "==>CMainControl::CustomerNotify ID : %s, Name : %s, RoomID : %s", Utf8(record.CustomerId()).constData(),
        Utf8(record.CustomerName()).constData(), Utf8(record.RoomId()).constData());
  if (record.RoomId().isEmpty()) {
    // Nothing could ever answer or remove a notice without a room.
    HVLOG(3, "CMainControl::CustomerNotify : a request without a room ID, dropped");
    return;
  }
  // A repeated request for a room replaces its earlier notice.
  RemovePopupControl(record.RoomId());
  // A withdrawn request still removes the room's earlier notice above; it only skips showing a new
  // one.
  if (withdrawn) {
    HVLOG(0, "CMainControl::CustomerNotify Reject RoomID = %s", Utf8(record.RoomId()).constData());
    return;
  }
  CreatePopupNotify(record);
}

int CMainControl::CreatePopupNotify(const CustomerRecord& record) {
  // While a modal message box is up, the request list is neither shown nor refreshed. The notice
  // below is still created.
  if (!IsMessageBoxModal()) {
    HVLOG(0, "<==CMainControl::CreatePopupNotify : !IsMessageBoxModal");
    SendToWindow(enWndMainFrame, hv::WM_SHOW_WAITLIST);
    // Posted, not sent: the list's refresh starts its web request and redraws, and the pop-up
    // below must not wait for that to reach the screen.
    PostToWindow(enWndWaitTabSupport, hv::WM_WAITLIST_REFRESH);
  }
  // The limit counts only customer notices. A request over the limit is not stored, so it can
  // never be answered from a notice.
  if (CustomerPopups.size() >= kMaxPendingNotices) {
    HVLOG(3, "CMainControl::CreatePopupNotify : %d notices pending, request of room %s not shown", int(CustomerPopups.size()),
          Utf8(record.RoomId()).constData());
    return 0;
  }
  const int number = NextPopupNumber();
  CustomerPopups.insert(number, record);
  // The main window copies what it shows; the record stays ours.
  const CustomerRecord shown = record;
  // Sent synchronously, so the local copy stays alive until the main window has taken what it
  // shows.
  SendToWindow(enWndMainFrame, hv::WM_NOTIFY_SUPPORT_REQUEST, uintptr_t(number), reinterpret_cast<intptr_t>(&shown));
  return 1;
}

void CMainControl::RemovePopupControl(const QString& roomId) {
  HVLOG(0, "==>CMainControl::RemovePopupControl RoomID : %s", Utf8(roomId).constData());
  // Each map loses at most one notice for the room, and the main frame is told for each one
  // removed, customer notice first.
  const int customer = TakeFirstOfRoom(CustomerPopups, roomId, [](const CustomerRecord& r) { return r.RoomId(); });
  if (customer) SendToWindow(enWndMainFrame, hv::WM_NOTIFY_REMOVE, uintptr_t(customer));
  const int transfer = TakeFirstOfRoom(TransferPopups, roomId, [](const SessionTransferInfo& r) { return r.RoomID; });
  if (transfer) SendToWindow(enWndMainFrame, hv::WM_NOTIFY_REMOVE, uintptr_t(transfer));
  const int share = TakeFirstOfRoom(SharePopups, roomId, [](const SessionTransferInfo& r) { return r.RoomID; });
  if (share) SendToWindow(enWndMainFrame, hv::WM_NOTIFY_REMOVE, uintptr_t(share));
}

void CMainControl::SupportStartedNotify(const CustomerRecord& record) {
  // A started session ends the room's pending notices; an empty room ID skips the removal and only
  // logs.
  if (!record.RoomId().isEmpty()) RemovePopupControl(record.RoomId());
  HVLOG(0, "<==CMainControl::SupportStartedNotify ID : %s, Name : %s, RoomID : %s", Utf8(record.CustomerId()).constData(),
        Utf8(record.CustomerName()).constData(), Utf8(record.RoomId()).constData());
}

void CMainControl::AgentState(int status, int webCall) {
  HVLOG(0, "==>CMainControl::AgentState(nState=%d, WebCall=%d)", status, webCall);
  // The console keeps no agent status of its own from this command.
  HVLOG(0, "<==CMainControl::AgentState(nState=%d, WebCall=%d)", status, webCall);
}

// --- transfer and share requests ------------------------------------------------------------------

namespace {
void LogTransferInfo(const char* op, const SessionTransferInfo& info) {
  HVLOG(0, "==>CMainControl::%s(NotifyID=%u)", op, unsigned(info.NotifyID));
  HVLOG(0,
        "==>CMainControl::%s SessionTransferInfo STType : %d, RoomID : %s, GUID : %s, URID : %s, RequesterName : %s, "
        "RequesterID : %s",
        op, info.STType, Utf8(info.RoomID).constData(), Utf8(info.GUID).constData(), Utf8(info.URID).constData(),
        Utf8(info.RequesterName).constData(), Utf8(info.RequesterID).constData());
}
}  // namespace

// Shared by transfer and share requests. popups is TransferPopups or SharePopups, and msg is the
// matching window message.
void CMainControl::ShowRoomRequest(const char* op, QMap<int, SessionTransferInfo>& popups, unsigned msg,
                                   const SessionTransferInfo& info) {
  if (info.RoomID.isEmpty()) {
    HVLOG(3, "CMainControl::%s : a request without a room ID, dropped", op);
    return;
  }
  // A second request for a room that is already pending is dropped silently; the earlier notice
  // stays.
  if (HoldsRoom(popups, info.RoomID)) return;  // that room's request is pending already
  if (popups.size() >= kMaxPendingNotices) {
    HVLOG(3, "CMainControl::%s : %d notices pending, request of room %s not shown", op, int(popups.size()),
          Utf8(info.RoomID).constData());
    return;
  }
  HVLOG(0, "CMainControl::%s STType : %d", op, info.STType);
  const int number = NextPopupNumber();
  popups.insert(number, info);
  // Records the type of the notice shown most recently, across transfers and shares alike.
  LastNotifySTType = info.STType;
  const SessionTransferInfo shown = info;
  SendToWindow(enWndMainFrame, msg, uintptr_t(number), reinterpret_cast<intptr_t>(&shown));
}

void CMainControl::SessionTransferNotify(const SessionTransferInfo& info) {
  LogTransferInfo("SessionTransferNotify", info);
  // Only 365 creates a notice. 366, 367 and 368 only forward a record to the room's viewer, and
  // any other ID is ignored after logging.
  switch (info.NotifyID) {
    case 365:
      ShowRoomRequest("SessionTransferNotify", TransferPopups, hv::WM_NOTIFY_TRANSFER, info);
      return;
    case 366:
      SendMessagetoViewer(info.RoomID, 1005, 0, RequesterPayload(info));
      return;
    case 367:
      SendMessagetoViewer(info.RoomID, 1006, 0, RequesterPayload(info));
      return;
    case 368:
      SendMessagetoViewer(info.RoomID, 1004, 0, SessionPayload(info));
      return;
    default:
      return;
  }
}

void CMainControl::SessionShareNotify(const SessionTransferInfo& info) {
  LogTransferInfo("SessionShareNotify", info);
  // Only 316 creates a notice. 317 goes to the viewer, and 318 and 319 go to the viewer or to the
  // chat program depending on STType.
  switch (info.NotifyID) {
    case 316:
      ShowRoomRequest("SessionShareNotify", SharePopups, hv::WM_NOTIFY_SHARE, info);
      return;
    case 317:
      SendMessagetoViewer(info.RoomID, 1002, 0, RequesterPayload(info));
      return;
    case 318:
    case 319: {
      // 318 carries the requester record and 319 the session record, both on the chat path and on
      // the viewer path.
      const bool notice = info.NotifyID == 318;
      const QByteArray payload = notice ? RequesterPayload(info) : SessionPayload(info);
      if (info.STType == 1) {
        // A chat session: only the text-chat program hears of it.
        if (m_sharedNetwork)
          m_sharedNetwork->Send(info.RoomID, notice ? hv::session::kNetShareNotice : hv::session::kNetShareInfo, payload);
        return;
      }
      SendMessagetoViewer(info.RoomID, notice ? 1003 : 1001, 0, payload);
      return;
    }
    default:
      return;
  }
}

// --- session reconnect ----------------------------------------------------------------------------

void CMainControl::SessionReconnectNotify(const HostReconnectInfo& info) {
  HVLOG(0, "==>CMainControl::SessionReconnectNotify HostReconnectInfo STType : %d, KillRoomID : %s, ViewerGUID : %s",
        info.STType, Utf8(info.KillRoomID).constData(), Utf8(info.ViewerGUID).constData());
  // Only reconnect types 4, 5 and 6 are handled; any other type returns before anything is closed
  // or started.
  if (info.STType != 4 && info.STType != 5 && info.STType != 6) return;
  SessionItemInfo lookup;
  lookup.Kind = 0;
  lookup.RoomID = info.KillRoomID;
  lookup.MatchGUID = true;
  lookup.SendClose = true;
  // With no room to close, no lookup is sent and lookup.Window keeps its constructed value, which
  // SessionReconnectProcess checks first.
  if (!info.KillRoomID.isEmpty())
    SendToWindow(enWndMainFrame, hv::WM_SESSIONLIST_ITEM_BY_ROOM, reinterpret_cast<uintptr_t>(&lookup));
  SessionReconnectProcess(info.STType, hv::WindowHandle(lookup.Window), lookup.GUID, info.KillRoomID);
  // The new viewer starts with run type 1024 and the reconnect's time fields, even when no old
  // session was found to close.
  RunViewer(info.MobileKey, 0, QString(), 1024, info.ViewerGUID, QString(), info.Month, info.Day, info.Hour,
            info.Minute, 0, QString(), QString());
  HVLOG(0, "SessionReconnectNotify::guid=%s, killroomid=%s", Utf8(info.ViewerGUID).constData(),
        Utf8(info.KillRoomID).constData());
}

void CMainControl::SessionReconnectProcess(int stType, hv::WindowHandle window, const QString& guid,
                                           const QString& roomId) {
  // No window for the old session means nothing is closed, and no force-close page is called
  // either.
  if (!window) return;
  HVLOG(0, "==>CMainControl::SessionReconnectProcess Type : %d, GUID : %s, RoomID : %s", stType,
        Utf8(guid).constData(), Utf8(roomId).constData());
  // First the viewer is asked to close; only a viewer this console started, still running the
  // program it started, is ended by force when it does not.
  SendMessagetoProcess(window, m_mainBusWindow, hv::session::kMsgCloseViewer);
  // Reads the process ID before waiting, so only that same process can be ended afterwards.
  const qint64 pid = OwnViewerProcess(guid);
  if (!pid) {
    HVLOG(1, "SessionReconnectProcess : no viewer of this console runs under %s; not ended by force",
          Utf8(guid).constData());
  } else {
    // Waits on the GUI thread in 20 ms steps. A negative ViewerCloseGraceMs counts as 0, and then
    // there is only the check below.
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + qMax(0, ViewerCloseGraceMs);
    while (OwnViewerProcess(guid) && QDateTime::currentMSecsSinceEpoch() < until) QThread::msleep(20);
    // Ends the viewer only when the same process ID is still recorded. A viewer that closed, or
    // was replaced under that GUID, is left alone.
    if (OwnViewerProcess(guid) == pid) {
      HVLOG(1, "SessionReconnectProcess : viewer %s (pid %lld) did not close; ended", Utf8(guid).constData(), pid);
      ::kill(pid_t(pid), SIGKILL);
    }
    // The record is forgotten whether the viewer closed by itself or was ended.
    ForgetViewerProcess(guid);
  }
  // Only types 4 and 6 report the close to the service; type 5 stops after the local close.
  if (stType == 4 || stType == 6) {
    AgentWeb& web = AfxWeb();
    const QString page = web.Url(QStringLiteral("URL_MOBILE_VIEWER_CLOSE"));
    HVLOG(0, "SessionReconnectProcess m_strCloseMobilePage=%s", Utf8(page).constData());
    if (page.isEmpty()) return;
    const QString body = hv::ViewerForceCloseBody(roomId, web.Encurid(), guid);
    QString answer = web.CallPageViewerForceClose(page, body);
    // An empty answer counts as failure and tries the next alternate server. The loop ends at the
    // first non-empty answer or after every server.
    for (int i = 0; answer.isEmpty() && i < web.AuthServerCount(); ++i) {
      const QString host = web.AlternateAuthHost(i);
      if (host.isEmpty()) continue;
      web.SwitchAuthServer(host);
      answer = web.CallPageViewerForceClose(web.Url(QStringLiteral("URL_MOBILE_VIEWER_CLOSE")), body);
    }
    HVLOG(0, "<==CMainControl::SessionReconnectProcess Web Query : %s", Utf8(answer).constData());
  }
}

// --- viewer and chat states -----------------------------------------------------------------------

void CMainControl::ViewerState(int code, const QString& guid, const QString& roomId, const QString& customerName,
                               int supportType) {
  HVLOG(0, "CMainControl::ViewerState(CommandID = %d, GUID =%s, RoomID = %s, CustomerName = %s, nSupportType = %d)",
        code, Utf8(guid).constData(), Utf8(roomId).constData(), Utf8(customerName).constData(), supportType);
  SessionItemInfo item;
  item.RoomID = roomId;
  item.GUID = guid;
  item.CustomerName = customerName;
  unsigned msg = 0;
  // 1304 sets a Kind 2 entry and 1321/1325 a Kind 8 one. 1351 sets Kind 32, and all of these close
  // the session. 1318, 1322, 1326 and 1352 send the session-close message for Kind 2 without the
  // close flag. Other codes change nothing.
  switch (code) {
    case 1304:
      item.Kind = 2, item.MatchGUID = true, item.SendClose = true, msg = hv::WM_SESSIONLIST_ITEM_SET;
      break;
    case 1321:
    case 1325:
      item.Kind = 8, item.MatchGUID = true, item.SendClose = true, msg = hv::WM_SESSIONLIST_ITEM_SET;
      break;
    case 1351:
      item.Kind = 32, item.MatchGUID = true, item.SendClose = true, msg = hv::WM_SESSIONLIST_ITEM_SET;
      break;
    case 1318:
    case 1322:
    case 1326:
    case 1352:
      item.Kind = 2, item.MatchGUID = true, item.SendClose = false, msg = hv::WM_SESSIONLIST_ITEM_SESSION_CLOSE;
      break;
    default:
      return;
  }
  SendToWindow(enWndMainFrame, msg, reinterpret_cast<uintptr_t>(&item));
}

void CMainControl::ChatState(int code, const QString& roomId, const QString& customerName, const QString& guid,
                             bool withGuid) {
  SessionItemInfo item;
  item.CustomerName = customerName;
  if (withGuid) {
    HVLOG(0, "==>CMainControl::ChatState(ID = %d, RoomID = %s, CustomerName = %s, GUID = %s)", code,
          Utf8(roomId).constData(), Utf8(customerName).constData(), Utf8(guid).constData());
    item.RoomID = roomId;
    item.GUID = guid;
  } else {
    HVLOG(0, "==>CMainControl::ChatState(CommandID = %d, RoomID = %s, CustomerName = %s)", code,
          Utf8(roomId).constData(), Utf8(customerName).constData());
    // The three-value form names the chat by its room in the GUID slot.
    item.GUID = roomId;
  }
  // 1204 removes a Kind 1 entry without the close flag. 1309, 1323 and 1327 remove a Kind 2 entry
  // with it. The GUID is never required to match, and other codes change nothing.
  switch (code) {
    case 1204:
      item.Kind = 1, item.MatchGUID = false, item.SendClose = false;
      break;
    case 1309:
    case 1323:
    case 1327:
      item.Kind = 2, item.MatchGUID = false, item.SendClose = true;
      break;
    default:
      return;
  }
  SendToWindow(enWndMainFrame, hv::WM_SESSIONLIST_ITEM_REMOVE, reinterpret_cast<uintptr_t>(&item));
}

// --- the service rejects or cancels a request -----------------------------------------------------

void CMainControl::SSvrMsgRequestReject(const QString& name, const QString& guid, int type) {
  HVLOG(0, "CMainControl::SSvrMsgRequestReject : Name = %s GUID = %s)", Utf8(name).constData(), Utf8(guid).constData());
  // An empty GUID could match no session, so nothing is sent.
  if (guid.isEmpty()) return;
  SessionItemInfo lookup;
  lookup.GUID = guid;
  lookup.MatchGUID = true;
  lookup.SendClose = true;
  SendToWindow(enWndMainFrame, hv::WM_SESSIONLIST_ITEM_BY_GUID, reinterpret_cast<uintptr_t>(&lookup));
  // The main frame fills lookup.Window synchronously. A GUID with no session in the list means no
  // viewer to tell.
  if (!lookup.Window) return;
  // Type 3 selects a separate rejection message; every other type gets the plain one.
  SendMessagetoProcess(hv::WindowHandle(lookup.Window), m_mainBusWindow,
                       type == 3 ? kMsgRequestRejectedBoth : kMsgRequestRejected);
}

void CMainControl::SSvrMsgRequestCancel(const QString& name, const QString& guid, const QString& roomId) {
  // The room's notices are removed before the GUID check, so a cancel without a GUID still clears
  // them.
  if (!roomId.isEmpty()) RemovePopupControl(roomId);
  HVLOG(0, "CMainControl::SSvrMsgRequestCancel : Name = %s GUID = %s)", Utf8(name).constData(), Utf8(guid).constData());
  if (guid.isEmpty()) return;
  SessionItemInfo lookup;
  lookup.GUID = guid;
  lookup.MatchGUID = true;
  lookup.SendClose = true;
  SendToWindow(enWndMainFrame, hv::WM_SESSIONLIST_ITEM_BY_GUID, reinterpret_cast<uintptr_t>(&lookup));
  if (!lookup.Window) return;
  SendMessagetoProcess(hv::WindowHandle(lookup.Window), m_mainBusWindow, kMsgRequestCancelled);
}

// --- texts passed on to a room's viewer -----------------------------------------------------------

void CMainControl::CustomerConnectInfo(const QString& roomId, const QString& browser, const QString& thirdText,
                                       const QString& os) {
  // Without a room there is no viewer to address, so nothing is sent.
  if (roomId.isEmpty()) return;
  hv::copydata::CustomerConnectRecord r;
  r.RoomID = roomId;
  r.BrowserName = browser;
  // The helper address is read from the web settings at each call and sent along with what the
  // service reported.
  r.HelperCustomerURL = AfxWeb().Url(QStringLiteral("URL_HELPER_CUSTOMER"));
  r.OsName = os;
  r.ThirdText = thirdText;
  SendMessagetoViewer(roomId, kMsgCustomerConnect, 0, r.Write());
}

void CMainControl::ViewerDownloadFile(const QString& roomId, const QString& fileName) {
  if (roomId.isEmpty()) return;
  SendMessagetoViewer(roomId, kMsgDownloadFile, 0, hv::copydata::NoticeTextRecord{fileName}.Write());
}

void CMainControl::CustomerPreparing(const QString& key, int, const QString& text) {
  if (key.isEmpty()) return;
  // key is used as the room that addresses the viewer.
  SendMessagetoViewer(key, kMsgCustomerPreparing, 0, hv::copydata::NoticeTextRecord{text}.Write());
}

void CMainControl::SetServiceUrl(const QString& url) {
  // An empty address is ignored, so the address set before stays in use.
  if (url.isEmpty()) {
    HVLOG(3, "CMainControl::SetServiceUrl : an empty address, ignored");
    return;
  }
  AfxWeb().SetServiceUrl(url);
}

// --- every notice at once -------------------------------------------------------------------------

void CMainControl::RemoveAllNotify() {
  // Reentry while an answer is in progress returns at once; the outer call goes on clearing.
  if (m_removingAll) return;  // a message box of an answer may bring us here again
  m_removingAll = true;
  // Customer requests are not answered; they stay in the service's request list.
  CustomerPopups.clear();
  // One budget for all rejections: a service that does not answer must not hold logout or
  // closing for 15 s per notice.
  m_answerDeadlineMs = QDateTime::currentMSecsSinceEpoch() + qMax(1, NoticeAnswerBudgetMs);
  // Each click with button 0 rejects one transfer and removes it. At most 51 are answered, and the
  // clear afterwards drops any still left, including ones added during an answer.
  for (int round = 0; round < 51 && !TransferPopups.isEmpty(); ++round) NotifyPopUpClick(TransferPopups.firstKey(), 0);
  TransferPopups.clear();
  for (int round = 0; round < 51 && !SharePopups.isEmpty(); ++round) NotifyPopUpClick(SharePopups.firstKey(), 0);
  SharePopups.clear();
  // Resetting the deadline returns later answers to the normal page timeout.
  m_answerDeadlineMs = 0;
  m_removingAll = false;
}
