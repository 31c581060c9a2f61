// The main window's side of the session list: the list and its alive check, the messages that
// reach the list (7041-7301) and the removals that re-arm the auto-logout.
#include "agent/startup/MainFrame.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/session/AliveCheck.h"
#include "agent/session/SessionList.h"

#include <QMutexLocker>

using hv::session::kKindChat;

// Builds the list, hands it to the control object, and starts the alive check. The check reports
// dead windows by posting WM_REMOVE_ITEM back to this window.
void CMainFrame::CreateSessionList() {
  CMainControl* ctl = AfxMainControl();
  m_sessions = std::make_unique<hv::session::SessionList>();
  // Close and double-click messages go out with the main window as the sender.
  m_sessions->SetSender([](hv::session::Window window, uint32_t id) {
    CMainControl* c = AfxMainControl();
    // Each message goes out from the control's main bus window to the session's window, with only
    // the message id as data.
    c->SendMessagetoProcess(window, c->MainBusWindow(), id);
  });
  // From here the control's Sessions() returns this list; DestroySessionList compares against it
  // before clearing.
  ctl->SetSessionList(m_sessions.get());
  // The check gets the list and three callbacks: a probe through the control object, a plain
  // window-alive test, and a removal request that only posts.
  m_aliveCheck = std::make_unique<hv::session::AliveCheck>(
      *m_sessions, [](hv::session::Window w) { return AfxMainControl()->ProbeAlive(w); },
      [](hv::session::Window w) { return hv::IsWindowAlive(w); },
      // The worker never deletes an item: the GUI thread does, on this posted message.
      [](hv::session::ItemId id) {
        // Once closing has begun, no removal is posted, so no WM_REMOVE_ITEM arrives during
        // shutdown.
        if (!IsClosing()) AfxMainControl()->PostToWindow(enWndMainFrame, hv::WM_REMOVE_ITEM, uintptr_t(id));
      });
  m_aliveCheck->Start();
}

void CMainFrame::DestroySessionList() {
  // The check is stopped first. The list itself stays owned by m_sessions, and the control's
  // pointer is cleared only if it still refers to this list.
  if (m_aliveCheck) m_aliveCheck->Stop();
  CMainControl* ctl = AfxMainControl();
  if (ctl->Sessions() == m_sessions.get()) ctl->SetSessionList(nullptr);
}

bool CMainFrame::IsSessionMessage(unsigned msg) {
  switch (msg) {
    case hv::WM_SESSIONLIST_ITEM_SET:
    case hv::WM_SESSIONLIST_ITEM_REMOVE:
    case hv::WM_SESSIONLIST_ITEM_REMOVE_ALL:
    case hv::WM_SESSIONLIST_ITEM_BY_GUID:
    case hv::WM_SESSIONLIST_ITEM_BY_ROOM:
    case hv::WM_SESSIONLIST_VIEWER_WINDOW:
    case hv::WM_SESSIONLIST_ITEM_SESSION_CLOSE:
    case hv::WM_REMOVE_ITEM:
      return true;
    default:
      return false;
  }
}

intptr_t CMainFrame::HandleSessionMessage(unsigned msg, uintptr_t wParam, intptr_t) {
  // Before CreateSessionList, or if no list exists, every session message answers 0.
  if (!m_sessions) return 0;
  hv::session::SessionList& list = *m_sessions;
  // Every message but the posted removal carries an in-process record or text in wParam.
  const auto* info = reinterpret_cast<SessionItemInfo*>(wParam);
  switch (msg) {
    case hv::WM_SESSIONLIST_ITEM_SET:
      if (!info) return 0;
      list.SetItem(info->Kind, info->RoomID, 0, info->GUID, info->CustomerName);
      return 1;
    case hv::WM_SESSIONLIST_ITEM_REMOVE:
      if (!info) return 0;
      RemoveItem(*info);
      return 1;
    case hv::WM_SESSIONLIST_ITEM_REMOVE_ALL:
      // Only SESSION_REMOVEALL_CLOSE closes the items; any other wParam answers 1 and does
      // nothing.
      if (wParam == hv::SESSION_REMOVEALL_CLOSE) list.CloseAllItems();
      return 1;
    case hv::WM_SESSIONLIST_ITEM_BY_GUID:
      return info && list.FindItemByGUID(*reinterpret_cast<SessionItemInfo*>(wParam)) ? 1 : 0;
    case hv::WM_SESSIONLIST_ITEM_BY_ROOM:
      return info && list.FindViewerItemByRoom(*reinterpret_cast<SessionItemInfo*>(wParam)) ? 1 : 0;
    case hv::WM_SESSIONLIST_VIEWER_WINDOW: {
      const auto* room = reinterpret_cast<const QString*>(wParam);
      // The viewer window found for the room text goes back as the message's result.
      return room ? intptr_t(list.FindViewerWindow(*room)) : 0;
    }
    case hv::WM_SESSIONLIST_ITEM_SESSION_CLOSE:
      if (!info) return 0;
      RemoveItemSession(*info);
      return 1;
    case hv::WM_REMOVE_ITEM:
      // The item id that the alive check posted arrives in wParam.
      OnAliveRemoveItem(quint64(wParam));
      return 1;
    default:
      return 0;
  }
}

// RemoveItem and RemoveItemSession differ only in the final list call: this one removes the item,
// while RemoveItemSession hides it.
void CMainFrame::RemoveItem(const SessionItemInfo& info) {
  // The lock is held across the lookup, the close message and the removal, so the window found is
  // the one whose item is removed.
  QMutexLocker lock(&m_sessionLock);
  CMainControl* ctl = AfxMainControl();
  HVLOG(0, "CMainFrame::RemoveItem 1");
  // A chat item's room is looked up among chat windows; every other kind is looked up among viewer
  // windows.
  const hv::session::Window window =
      info.Kind == kKindChat ? m_sessions->FindChatWindow(info.RoomID) : m_sessions->FindViewerWindow(info.RoomID);
  HVLOG(0, "CMainFrame::RemoveItem 2");
  // A close message goes out only when the record asks for it and a window was found for the room.
  if (info.SendClose && window)
    ctl->SendMessagetoProcess(window, ctl->MainBusWindow(),
                              info.Kind == kKindChat ? hv::session::kMsgCloseChat : hv::session::kMsgCloseViewer);
  HVLOG(0, "CMainFrame::RemoveItem 3");
  m_sessions->RemoveItem(info.Kind, info.RoomID, info.GUID, info.MatchGUID, false);
  HVLOG(0, "CMainFrame::RemoveItem 4");
  // Each removal re-arms the auto-logout, which may start now that a session is gone.
  RearmAutoLogout();
  HVLOG(0, "CMainFrame::RemoveItem 5");
}

void CMainFrame::RemoveItemSession(const SessionItemInfo& info) {
  QMutexLocker lock(&m_sessionLock);
  CMainControl* ctl = AfxMainControl();
  HVLOG(0, "CMainFrame::RemoveItemSession 1");
  const hv::session::Window window =
      info.Kind == kKindChat ? m_sessions->FindChatWindow(info.RoomID) : m_sessions->FindViewerWindow(info.RoomID);
  HVLOG(0, "CMainFrame::RemoveItemSession 2");
  if (info.SendClose && window)
    ctl->SendMessagetoProcess(window, ctl->MainBusWindow(),
                              info.Kind == kKindChat ? hv::session::kMsgCloseChat : hv::session::kMsgCloseViewer);
  HVLOG(0, "CMainFrame::RemoveItemSession 3");
  // HideItem is used here instead of RemoveItem, unlike RemoveItem above.
  m_sessions->HideItem(info.Kind, info.RoomID, info.GUID, info.MatchGUID, false);
  HVLOG(0, "CMainFrame::RemoveItemSession 4");
  RearmAutoLogout();
  HVLOG(0, "CMainFrame::RemoveItemSession 5");
}

void CMainFrame::OnAliveRemoveItem(quint64 id) {
  hv::session::SessionItem item;
  // The item is copied before removal, so its GUID can still be used once the list has dropped it.
  if (!m_sessions->Item(id, &item)) return;  // already gone
  // If the list declines the removal, the auto-logout and CRM entry are left untouched.
  if (!m_sessions->OnRemoveItem(id)) return;
  // As every other removal: the auto-logout may start now, and the viewer's CRM entry is idle.
  RearmAutoLogout();
  AfxMainControl()->MarkCrmEntryIdle(item.GUID);
}
