// The control object's side of the viewer and chat programs: the copy-data sends, the alive
// probe, the pending "prepare a new session" and "a chat waits for its viewer" requests, and
// the session count the auto-logout and the questions look at.
#include "agent/control/MainControl.h"

#include "agent/log/DeveloperLog.h"
#include "agent/session/SessionList.h"

// Counts the entries of the session list, or 0 when no list is attached, so callers get a number
// even before the session list exists.
int CMainControl::RunningSessionCount() const {
  const hv::session::SessionList* list = m_sessions;
  return list ? int(list->Items().size()) : 0;
}

// Does nothing when no session list is attached; otherwise the list does the alive check itself.
void CMainControl::CheckSessionsAlive() {
  if (m_sessions) m_sessions->RequestAliveCheck();
}

// Registers the five application message names and stores their IDs in RegisteredMessages;
// ProbeAlive still works before this runs, because it registers the alive name itself when Alived
// is still 0.
void CMainControl::RegisterAppMessages() {
  RegisteredMessages.Opened = hv::RegisterWindowMessage(QString::fromLatin1(hv::RM_APPLICATION_OPENED));
  RegisteredMessages.Closed = hv::RegisterWindowMessage(QString::fromLatin1(hv::RM_APPLICATION_CLOSED));
  RegisteredMessages.Alived = hv::RegisterWindowMessage(QString::fromLatin1(hv::RM_APPLICATION_ALIVED));
  RegisteredMessages.Foreground = hv::RegisterWindowMessage(QString::fromLatin1(hv::RM_APPLICATION_FOREGROUND));
  RegisteredMessages.Topmost = hv::RegisterWindowMessage(QString::fromLatin1(hv::RM_APPLICATION_TOPMOST));
}

// Returns -1 for a null window and 0 when the copy-data block is not taken within timeoutMs;
// otherwise it returns whatever the receiving window answered.
int CMainControl::SendMessagetoProcess(hv::WindowHandle window, hv::WindowHandle sender, quint32 id, quint32 value,
                                       const QByteArray& data, int timeoutMs) {
  if (!window) return -1;
  const QByteArray block = hv::copydata::BuildBlock(value, QString(), data);
  const hv::BusSendResult r = hv::SendCopyData(window, sender, id, block, timeoutMs);
  if (!r.delivered) {
    HVLOG(3, "SendMessagetoProcess : copy-data %u to %u not taken within %d ms", id, window, timeoutMs);
    return 0;
  }
  return r.result;
}

int CMainControl::SendMessagetoViewer(const QString& roomId, quint32 id, quint32 value, const QByteArray& data) {
  QString room = roomId;
  // The main frame gets a pointer to a local copy of the room ID and answers with the viewer
  // window for that room; any value of 0 or below is treated as no window.
  const intptr_t found =
      SendToWindow(enWndMainFrame, hv::WM_SESSIONLIST_VIEWER_WINDOW, reinterpret_cast<uintptr_t>(&room));
  const hv::WindowHandle viewer = found > 0 ? hv::WindowHandle(found) : 0;
  if (!viewer) {
    HVLOG(3, "SendMessagetoViewer : No Viewer Handle(Room ID = %s, nID = %u)", qUtf8Printable(roomId), id);
    return -1;
  }
  // The copy-data is sent on behalf of the main bus window, with SendMessagetoProcess's default
  // timeout.
  const int result = SendMessagetoProcess(viewer, m_mainBusWindow, id, value, data);
  HVLOG(0, "SendMessagetoViewer : Success (Room ID = %s, nID = %u)", qUtf8Printable(roomId), id);
  return result;
}

hv::session::AliveCheck::ProbeResult CMainControl::ProbeAlive(hv::WindowHandle window) const {
  // Falls back to registering the alive name on the spot when RegisterAppMessages has not stored
  // an ID yet, so the probe never goes out as message 0.
  const quint32 msg = RegisteredMessages.Alived
                          ? RegisteredMessages.Alived
                          : hv::RegisterWindowMessage(QString::fromLatin1(hv::RM_APPLICATION_ALIVED));
  const hv::BusSendResult r = hv::SendBusMessage(window, 0, msg, 0, 0, kAliveProbeTimeoutMs);
  return {r.delivered, r.result};
}

// --- a viewer asks for a new session to be prepared -------------------------------------------

void CMainControl::BeginPrepare(hv::WindowHandle requester) {
  // Only one prepare request is held at a time; a new requester replaces the old one, and its GUID
  // and room stay empty until PrepareStarted fills them.
  std::lock_guard lock(m_prepareLock);
  PrepareRequester = PrepareRequest{requester, {}, {}};
}

void CMainControl::PrepareStarted(const QString& guid, const QString& roomId) {
  std::lock_guard lock(m_prepareLock);
  // A launch made with forPrepare while no viewer asked for one records nothing here.
  if (!PrepareRequester.Requester) return;
  PrepareRequester.GUID = guid;
  PrepareRequester.RoomID = roomId;
}

void CMainControl::PrepareFailed() {
  std::lock_guard lock(m_prepareLock);
  if (PrepareRequester.Requester) HVLOG(1, "Viewer Prepare for New Support : the start failed; request dropped");
  // The pending request is cleared whether or not a requester was set.
  PrepareRequester = PrepareRequest{};
}

hv::WindowHandle CMainControl::TakePrepareRequesterFor(const QString& guid, const QString& roomId) {
  std::lock_guard lock(m_prepareLock);
  const PrepareRequest& p = PrepareRequester;
  if (!p.Requester) return 0;
  // An empty GUID or room never matches. For example, with GUID "A" stored and no room, a report
  // for guid "A" matches, and a report for room "R" alone does not.
  const bool mine = (!p.GUID.isEmpty() && p.GUID == guid) || (!p.RoomID.isEmpty() && p.RoomID == roomId);
  if (!mine) return 0;
  const hv::WindowHandle requester = p.Requester;
  // Cleared on the first match, so a second ready report from the same viewer gets 0.
  PrepareRequester = PrepareRequest{};
  return requester;
}

// --- a chat waits for the viewer started for it -----------------------------------------------

void CMainControl::ChatWaitsForViewer(const QString& guid, const QString& roomId) {
  // Without session data there is nowhere to keep the wait, so the call does nothing.
  if (!m_pData) return;
  std::lock_guard lock(m_pData->Lock);
  m_pData->ChatWaitsForViewer = true;
  m_pData->ChatWaitGUID = guid;
  m_pData->ChatWaitRoomID = roomId;
}

void CMainControl::ChatWaitFailed(const QString& guid) {
  if (!m_pData) return;
  std::lock_guard lock(m_pData->Lock);
  // A later request waits for a viewer of its own: an old launch's failure leaves it waiting.
  if (!guid.isEmpty() && m_pData->ChatWaitGUID != guid) return;
  // An empty guid passes the check above and clears whatever wait is pending.
  m_pData->ChatWaitsForViewer = false;
  m_pData->ChatWaitGUID.clear();
  m_pData->ChatWaitRoomID.clear();
}

bool CMainControl::TakeChatWaitFor(const QString& guid, const QString& roomId, int* requestNumber) {
  if (!m_pData) return false;
  std::lock_guard lock(m_pData->Lock);
  SessionData& d = *m_pData;
  if (!d.ChatWaitsForViewer) return false;
  // Uses the same matching as TakePrepareRequesterFor: the wait belongs to the viewer if the GUID
  // or the room matches, and empty stored values never match.
  const bool mine = (!d.ChatWaitGUID.isEmpty() && d.ChatWaitGUID == guid) ||
                    (!d.ChatWaitRoomID.isEmpty() && d.ChatWaitRoomID == roomId);
  if (!mine) return false;
  d.ChatWaitsForViewer = false;
  d.ChatWaitGUID.clear();
  d.ChatWaitRoomID.clear();
  // The request number is written only when the wait matched and was taken.
  if (requestNumber) *requestNumber = d.ChatRequestNumber;
  return true;
}

// --- CRM entries (filled in by the CRM pipe server) -------------------------------------------

void CMainControl::MarkCrmEntryConnected(const QString& guid) { m_crmEntries.MarkConnected(guid); }

void CMainControl::MarkCrmEntryIdle(const QString& guid) { m_crmEntries.MarkIdle(guid); }

// Returns whether a RunViewer request was waiting for this code; the log line marks codes that
// arrived with nobody waiting.
void CMainControl::CrmConnCodeArrived(const QString& connCode, const QString& gateUrl) {
  const bool taken = m_crmEntries.ConnCodeArrived(connCode, gateUrl);
  HVLOG(0, "CMainFrame::OnCopyData RM_VIEWER_CRM_CONNCODE : %s, %s%s", qUtf8Printable(connCode),
        qUtf8Printable(gateUrl), taken ? "" : " (no CRM request waits)");
}
