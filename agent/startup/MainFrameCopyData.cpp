// The main window's copy-data handler: what the viewer and chat programs (and a second start of
// the console) tell the console, and what it answers. Every block goes through the decoder
// first; a block too short for its record is answered 1 and changes nothing.
#include "agent/startup/MainFrame.h"

#include "agent/control/MainControl.h"
#include "agent/control/RecordingUpload.h"
#include "agent/log/DeveloperLog.h"
#include "agent/session/CopyDataDecoder.h"
#include "agent/session/SessionList.h"
#include "agent/web/AgentWeb.h"
#include "platform/MessageBus.h"

#include <QMutexLocker>

using namespace hv::copydata;
using hv::session::kKindChat;
using hv::session::kKindPC;
using hv::session::kKindUnknown;

// Sends WM_AUTO_LOGOUT with 0, which stops the auto-logout timer whatever the configured minutes.
void CMainFrame::StopAutoLogout() { HandleMessage(hv::WM_AUTO_LOGOUT, 0, 0); }

// The wParam is 1 when AutoCloseMinutes is non-zero and 0 otherwise. For example, 30 minutes
// re-arms the timer, while 0 leaves it stopped.
void CMainFrame::RearmAutoLogout() {
  HandleMessage(hv::WM_AUTO_LOGOUT, AfxMainControl()->AutoCloseMinutes() != 0 ? 1 : 0, 0);
}

// Answers: 0 while the console is closing. The two check messages and the voice-chat message can
// answer -1. Every other path, including malformed, ignored and unknown blocks, answers 1.
qint32 CMainFrame::OnCopyData(hv::WindowHandle sender, quint32 id, const QByteArray& block) {
  // While the console closes nothing a program says changes anything.
  if (IsClosing()) return 0;
  const Decoded d = DecodeCopyData(id, block);
  if (d.status == DecodeStatus::Malformed) {
    HVLOG(3, "CMainFrame::OnCopyData from %u : %s", sender, qUtf8Printable(d.reason));
    return 1;
  }
  // Ignored blocks are answered like malformed ones but logged at level 0 rather than 3, since
  // they are not faults of the sender.
  if (d.status == DecodeStatus::Ignored) {
    HVLOG(0, "CMainFrame::OnCopyData from %u : %s", sender, qUtf8Printable(d.reason));
    return 1;
  }
  if (!d.note.isEmpty()) HVLOG(1, "CMainFrame::OnCopyData : %s", qUtf8Printable(d.note));

  CMainControl* ctl = AfxMainControl();
  // The session list must already exist when copy-data arrives, because it is dereferenced without
  // a check.
  hv::session::SessionList& list = *m_sessions;
  const hv::WindowHandle self = ctl->MainBusWindow();
  const QString key = d.Key();
  switch (id) {
    case RM_AGENT_ACTIVATE:
      HandleMessage(hv::WM_SHOW_MAIN, 1, 0);
      return 1;
    case RM_AGENT_SESSION_REJECTED:
      AfxWeb().OnSessionRejected();
      return 1;
    case RM_CHAT_AGENT_CHECK:
      // A chat is accepted only at the work step.
      return Step() == AgentStepWork ? 1 : -1;
    case RM_VIEWER_AGENT_CHECK:
      // A viewer is also accepted at the update step, but only while a session reconnect is under
      // way.
      return Step() == AgentStepWork || (Step() == AgentStepUpdate && ctl->m_bSessionReconnect) ? 1 : -1;
    case RM_CHAT_READY:
      StopAutoLogout();
      // A chat that reports ready is registered under its key and window, with no GUID or customer
      // name yet.
      list.SetItem(kKindChat, key, sender, QString(), QString());
      return 1;
    case RM_CHAT_CONNECT_HV60: {
      const ChatSessionRecord& r = *d.Get<ChatSessionRecord>();
      HVLOG(0, "CMainFrame::OnCopyData RM_CHAT_CONNECT_HV60 : %s, %s", qUtf8Printable(r.RoomID),
            qUtf8Printable(r.ChatGUID));
      StopAutoLogout();
      // The connect record fills in the GUID and customer name, adding the chat if RM_CHAT_READY
      // never registered it.
      list.AddOrUpdateItem(kKindChat, r.RoomID, sender, r.ChatGUID, r.CustomerName);
      return 1;
    }
    case RM_CHAT_CLOSED_HV60: {
      const ChatSessionRecord& r = *d.Get<ChatSessionRecord>();
      // The lock covers both removals and the viewer lookup, so another copy-data handler cannot
      // change the list between removing the chat and removing its viewer.
      QMutexLocker lock(&m_sessionLock);
      StopAutoLogout();
      list.RemoveItem(kKindChat, r.RoomID, r.ChatGUID, false, false);
      // The chat's viewer goes with it (an empty room names no viewer).
      if (const hv::WindowHandle viewer = list.FindViewerWindow(r.RoomID)) {
        ctl->SendMessagetoProcess(viewer, self, kCloseViewer);
        list.RemoveItem(kKindPC, r.RoomID, r.ChatGUID, false, false);
        HVLOG(0, "CMainFrame::OnCopyData RM_CHAT_CLOSED_HV60 hwnd 1 %d", int(id));
      }
      HVLOG(0, "CMainFrame::OnCopyData RM_CHAT_CLOSED_HV60 2 %d", int(id));
      return 1;
    }
    case RM_VIEWER_READY: {
      const ViewerInfo& v = *d.Get<ViewerInfo>();
      HVLOG(0, "CopyData RM_VIEWER_READY (szKey =%s, GUID = %s,ConnCode = %s)", qUtf8Printable(key),
            qUtf8Printable(v.GUID), qUtf8Printable(v.ConnCode));
      StopAutoLogout();
      // A new viewer is listed with kind kKindUnknown. RM_VIEWER_CONNECT later sets the kind the
      // viewer itself reports.
      list.AddOrUpdateItem(kKindUnknown, key, sender, v.GUID, v.CustomerName);
      // Only the viewer started for a pending request answers it, never just the next one.
      if (const hv::WindowHandle requester = ctl->TakePrepareRequesterFor(v.GUID, key)) {
        HVLOG(0, "Viewer Ready Notify to Host : %s (0x%08X)", qUtf8Printable(v.ConnCode), requester);
        // Only the first ViewerInfo::kSize bytes of the payload are forwarded, so trailing bytes
        // never reach the requester.
        ctl->SendMessagetoProcess(requester, self, kPreparedViewerReady, 0, d.payload.left(ViewerInfo::kSize));
      }
      int request = 0;
      if (ctl->TakeChatWaitFor(v.GUID, key, &request)) {
        ChatViewerReadyRecord r;
        // The request number is cut to 16 bits; for example, 70000 becomes 4464.
        r.RequestNumber = uint16_t(request);
        r.Window = sender;
        r.ConnCode = v.ConnCode;
        // The chat wait has already been taken above. Without a sink the report is dropped, and
        // the wait is not restored.
        if (ctl->ChatViewerReadySink) ctl->ChatViewerReadySink(key, r);
        else HVLOG(3, "CopyData RM_VIEWER_READY : a chat waits for %s but no shared network is open", qUtf8Printable(key));
      }
      return 1;
    }
    case RM_VIEWER_CONNECT: {
      const ViewerInfo& v = *d.Get<ViewerInfo>();
      HVLOG(0, "CopyData RM_VIEWER_CONNECT (GUID = %s)", qUtf8Printable(v.GUID));
      list.SetItem(v.ListKind(), key, sender, v.GUID, v.CustomerName);
      ctl->MarkCrmEntryConnected(v.GUID);
      StopAutoLogout();
      return 1;
    }
    case RM_VIEWER_CLOSE: {
      const ViewerInfo& v = *d.Get<ViewerInfo>();
      QMutexLocker lock(&m_sessionLock);
      HVLOG(0, "CMainFrame::OnCopyData RM_VIEWER_CLOSE : %d, %s, %s", 2, qUtf8Printable(key), qUtf8Printable(v.GUID));
      HVLOG(0, "CopyData RM_VIEWER_CLOSE (GUID = %s)", qUtf8Printable(v.GUID));
      // The viewer is removed by key and GUID only when both are non-empty. Otherwise, it is
      // removed by the sending window.
      if (!v.GUID.isEmpty() && !key.isEmpty()) list.RemoveItem(kKindPC, key, v.GUID, false, false);
      else list.RemoveItemByWindow(kKindPC, sender, false);
      // Closing a viewer re-arms auto-logout, while connecting one stops it.
      RearmAutoLogout();
      ctl->MarkCrmEntryIdle(v.GUID);
      return 1;
    }
    case RM_VIEWER_REMOTEINFO: {
      const RemoteInfoRecord& r = *d.Get<RemoteInfoRecord>();
      list.UpdateRemoteInfo(key, r.Information, r.Address);
      HVLOG(0, "CMainFrame::OnCopyData RM_VIEWER_REMOTEINFO : %s, %s, %s", qUtf8Printable(key),
            qUtf8Printable(r.Information), qUtf8Printable(r.Address));
      return 1;
    }
    case RM_VIEWER_CRM_CONNCODE: {
      const CrmConnRecord& r = *d.Get<CrmConnRecord>();
      ctl->CrmConnCodeArrived(r.szConnCode, r.szGateURL);
      return 1;
    }
    case RM_VIEWER_SESSION_CLOSE: {
      const ViewerInfo& v = *d.Get<ViewerInfo>();
      QMutexLocker lock(&m_sessionLock);
      HVLOG(0, "CMainFrame::OnCopyData RM_VIEWER_SESSION_CLOSE : %d, %s, %s", 2, qUtf8Printable(key),
            qUtf8Printable(v.GUID));
      // A session close hides the entry instead of removing it, so the viewer stays in the list.
      list.HideItem(kKindPC, key, v.GUID, false, false);
      ctl->MarkCrmEntryIdle(v.GUID);
      return 1;
    }
    case RM_VIEWER_RE_PREPARE:
      // Only a running viewer asks for this: a request that names no live window would open a
      // service room and start a viewer for nobody, as often as any client on the bus liked.
      if (!sender || !hv::IsWindowAlive(sender)) {
        HVLOG(3, "CMainFrame::OnCopyData RM_VIEWER_RE_PREPARE from no live window (0x%08X): ignored", sender);
        return 1;
      }
      // The sender is passed to BeginPrepare before StartSupportNew runs.
      ctl->BeginPrepare(sender);
      HVLOG(0, "Viewer Prepare for New Support 0x%08X", sender);
      ctl->StartSupportNew();
      HVLOG(0, "CMainFrame::OnCopyData RM_VIEWER_RE_PREPARE %d", int(id));
      return 1;
    case RM_VIEWER_SCREEN_CLOSE:
      hv::recording::StartScreenRecordUpload(*d.Get<RecordingRecord>());
      return 1;
    case RM_VIEWER_VOICECHAT: {
      const VoiceChatState& s = *d.Get<VoiceChatState>();
      // The answer reflects the state before this change: 1 when a voice chat was already active
      // anywhere, -1 otherwise.
      const bool before = list.IsVoiceChatActive();
      list.SetVoiceChat(key, s.State);
      if (s.On()) HVLOG(0, "### RM_VIEWER_VOICECHAT ON User = %d", before ? 1 : 0);
      else HVLOG(0, "### RM_VIEWER_VOICECHAT OFF Room id = %s", qUtf8Printable(key));
      return before ? 1 : -1;
    }
    case RM_REMOTECAM_SOUND_CLOSE:
      hv::recording::StartSoundRecordUpload(*d.Get<RecordingRecord>());
      return 1;
    // Unknown ids change nothing and are still answered 1.
    default:
      return 1;
  }
}
