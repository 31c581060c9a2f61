/*
 * Keeps the session items in a list guarded by a recursive mutex; items are found by GUID, window,
 * room or stable ID, then filled, hidden, removed or messaged. Each change is made to m_items
 * under the lock, and the window and message it needs are copied out. Only after the lock is
 * released are Send and changed called, so the sender callback and connected slots run unlocked.
 * Send copies m_sender under the lock, so SetSender may replace it while messages go out. Item IDs
 * come from m_nextId, which only grows.
 */
#include "agent/session/SessionList.h"

#include "agent/control/Records.h"
#include "agent/log/DeveloperLog.h"

#include <QDateTime>

#include <algorithm>
#include <utility>
#include <vector>

namespace hv::session {

namespace {
// Pads one-digit values: 7 gives "07", 42 gives "42".
QString TwoDigits(qint64 v) { return v > 9 ? QString::number(v) : QStringLiteral("0%1").arg(v); }

// Any kind other than chat, kKindUnknown included, is closed as a viewer.
uint32_t CloseMessageFor(int kind) { return kind == kKindChat ? kMsgCloseChat : kMsgCloseViewer; }
}  // namespace

QString ElapsedText(qint64 startTime, qint64 now) {
  // A start time after now is clamped to 0. 3725 s gives 01:02:05; 90000 s is 25 hours and shows
  // as 01:00:00.
  const qint64 s = std::max<qint64>(0, now - startTime);
  return QStringLiteral("%1:%2:%3").arg(TwoDigits((s / 3600) % 24), TwoDigits((s / 60) % 60), TwoDigits(s % 60));
}

SessionList::SessionList(QObject* parent) : QObject(parent) {}
SessionList::~SessionList() = default;

void SessionList::SetSender(Sender sender) {
  std::lock_guard lock(m_lock);
  m_sender = std::move(sender);
}

void SessionList::SetClockForTesting(Clock clock) {
  std::lock_guard lock(m_lock);
  m_clock = std::move(clock);
}

// Reads m_clock without locking; every caller already holds m_lock.
qint64 SessionList::Now() const { return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch(); }

void SessionList::Send(Window window, uint32_t id) {
  Sender sender;
  {
    std::lock_guard lock(m_lock);
    // Copied so the callback runs after the lock is released.
    sender = m_sender;
  }
  // A zero window, or no sender set, drops the message.
  if (window && sender) sender(window, id);
}

ItemId SessionList::AddOrUpdateItem(int kind, const QString& room, Window window, const QString& guid,
                                    const QString& name) {
  ItemId id = 0;
  {
    std::lock_guard lock(m_lock);
    // The GUID is tried first, then the window. A new item is appended only when neither finds
    // one.
    int at = -1;
    // An empty GUID names no viewer: it must not merge two sessions that both lack one.
    if (!guid.isEmpty())
      for (int i = 0; i < m_items.size() && at < 0; ++i)
        if (m_items[i].GUID == guid) at = i;
    if (at < 0 && window)
      for (int i = 0; i < m_items.size() && at < 0; ++i)
        if (m_items[i].WindowHandle == window) at = i;
    if (at < 0) {
      SessionItem item;
      item.Id = m_nextId++;
      item.Kind = kind;
      m_items.append(item);
      at = int(m_items.size()) - 1;
    }
    SessionItem& item = m_items[at];
    // Every add or update restarts the elapsed time and makes a hidden item visible again.
    item.StartTime = Now();
    item.Visible = true;
    // For any other kind, the item is found or created and stamped, but its fields stay as they
    // were. An existing item's Kind is never changed here; SetItem does that.
    if (kind == kKindUnknown || kind == kKindChat || kind == kKindMobile || kind == kKindCamera || kind == kKindPC) {
      item.WindowHandle = window;
      item.RoomID = room;
      // A PC report without a GUID keeps the GUID already stored, so the item stays findable by
      // it.
      if (kind != kKindPC || !guid.isEmpty()) item.GUID = guid;
      item.CustomerName = name;
    }
    id = item.Id;
  }
  emit changed();
  return id;
}

bool SessionList::SetItem(int kind, const QString& room, Window window, const QString& guid, const QString& name) {
  {
    std::lock_guard lock(m_lock);
    HVLOG(0, "CDlgSessionWnd::SetItem : %d", kind);
    HVLOG(0, "CDlgSessionWnd::HWND hWnd : %d", int(window));
    // The first item with this GUID; a chat that reports ready without one fills the first item
    // that has none yet.
    int at = -1;
    for (int i = 0; i < m_items.size() && at < 0; ++i)
      if (m_items[i].GUID == guid) at = i;
    // Unlike AddOrUpdateItem, an unknown GUID adds nothing and emits no signal.
    if (at < 0) return false;
    SessionItem& item = m_items[at];
    item.StartTime = Now();
    // Any other kind, kKindUnknown included, only restarts the time and still emits changed.
    if (kind == kKindChat) {
      // A zero window keeps the one already stored.
      if (window) item.WindowHandle = window;
      item.Kind = kKindChat;
      if (item.GUID.isEmpty()) item.GUID = guid;
      item.CustomerName = name;
    } else if (kind == kKindPC || kind == kKindMobile || kind == kKindCamera) {
      if (window) item.WindowHandle = window;
      item.RoomID = room;
      if (item.GUID.isEmpty()) item.GUID = guid;
      item.CustomerName = name;
      item.Kind = kind;
    }
  }
  emit changed();
  return true;
}

int SessionList::UpdateRemoteInfo(const QString& room, const QString& info, const QString& address) {
  int n = 0;
  {
    std::lock_guard lock(m_lock);
    if (room.isEmpty()) return 0;  // an empty key names no session
    for (SessionItem& item : m_items) {
      if (item.RoomID != room) continue;
      // Chat items keep their start time. Every item with this room is updated, not just the
      // first, and n counts them.
      if (!item.IsChat()) item.StartTime = Now();
      // Empty values leave the stored ones in place.
      if (!info.isEmpty()) item.CustomerName = info;
      if (!address.isEmpty()) item.RemoteAddress = address;
      ++n;
    }
  }
  if (n) emit changed();
  return n;
}

int SessionList::FindMatch(const QString& room, const QString& guid) const {
  for (int i = 0; i < m_items.size(); ++i)
    if (m_items[i].RoomID == room && m_items[i].GUID == guid) return i;
  return -1;
}

int SessionList::IndexOf(ItemId id) const {
  for (int i = 0; i < m_items.size(); ++i)
    if (m_items[i].Id == id) return i;
  return -1;
}

bool SessionList::RemoveItem(int kind, const QString& room, const QString& guid, bool /*matchGuid*/, bool sendClose) {
  Window window = 0;
  {
    std::lock_guard lock(m_lock);
    const int at = FindMatch(room, guid);
    if (at < 0) return false;
    window = m_items[at].WindowHandle;
    m_items.removeAt(at);
  }
  // Sent after the lock is released. Kind only chooses between 1204 and 1306.
  if (sendClose) Send(window, CloseMessageFor(kind));
  emit changed();
  return true;
}

bool SessionList::HideItem(int kind, const QString& room, const QString& guid, bool /*matchGuid*/, bool sendClose) {
  Window window = 0;
  {
    std::lock_guard lock(m_lock);
    const int at = FindMatch(room, guid);
    if (at < 0) return false;
    SessionItem& item = m_items[at];
    window = item.WindowHandle;
    item.Visible = false;
    // A hidden item keeps its ID, window, room and GUID, so a later AddOrUpdateItem with the same
    // GUID or window revives it.
    item.Kind = kKindUnknown;
    item.CustomerName.clear();
    item.RemoteAddress.clear();
  }
  if (sendClose) Send(window, CloseMessageFor(kind));
  emit changed();
  return true;
}

bool SessionList::RemoveItemByWindow(int kind, Window window, bool sendClose) {
  if (!window) return false;
  {
    std::lock_guard lock(m_lock);
    int at = -1;
    for (int i = 0; i < m_items.size() && at < 0; ++i)
      if (m_items[i].WindowHandle == window) at = i;
    if (at < 0) return false;
    m_items.removeAt(at);
  }
  // The close goes to the window that was given, which is the removed item's window.
  if (sendClose) Send(window, CloseMessageFor(kind));
  emit changed();
  return true;
}

Window SessionList::FindViewerWindow(const QString& text) const {
  if (text.isEmpty()) return 0;
  std::lock_guard lock(m_lock);
  for (const SessionItem& item : m_items)
    if (!item.IsChat() && (item.RoomID == text || item.GUID == text)) return item.WindowHandle;
  return 0;
}

Window SessionList::FindChatWindow(const QString& text) const {
  if (text.isEmpty()) return 0;
  std::lock_guard lock(m_lock);
  for (const SessionItem& item : m_items)
    if (item.IsChat() && (item.RoomID == text || item.GUID == text)) return item.WindowHandle;
  return 0;
}

namespace {
// Remote address, voice chat, times and miss count are not copied.
void CopyInto(const SessionItem& item, SessionItemInfo& info) {
  info.Kind = item.Kind;
  info.Window = item.WindowHandle;
  info.RoomID = item.RoomID;
  info.GUID = item.GUID;
  info.CustomerName = item.CustomerName;
}
}  // namespace

bool SessionList::FindItemByGUID(SessionItemInfo& info) const {
  if (info.GUID.isEmpty()) return false;
  std::lock_guard lock(m_lock);
  for (const SessionItem& item : m_items)
    if (item.GUID == info.GUID) {
      CopyInto(item, info);
      return true;
    }
  return false;
}

bool SessionList::FindViewerItemByRoom(SessionItemInfo& info) const {
  if (info.RoomID.isEmpty()) return false;
  std::lock_guard lock(m_lock);
  for (const SessionItem& item : m_items)
    if (!item.IsChat() && item.RoomID == info.RoomID) {
      CopyInto(item, info);
      return true;
    }
  return false;
}

void SessionList::CloseAllItems() {
  std::vector<std::pair<Window, uint32_t>> closes;
  {
    std::lock_guard lock(m_lock);
    for (SessionItem& item : m_items) {
      item.Visible = false;
      item.CustomerName.clear();
      item.RemoteAddress.clear();
      // Items stay listed, hidden and emptied as HideItem leaves them, but they keep their kind,
      // which picks each close message. Items without a window get no message.
      if (item.WindowHandle) closes.emplace_back(item.WindowHandle, CloseMessageFor(item.Kind));
    }
  }
  // Messages go out in list order, one at a time, after the lock is released.
  for (const auto& [window, id] : closes) Send(window, id);
  emit changed();
}

bool SessionList::HasItems() const {
  std::lock_guard lock(m_lock);
  return !m_items.isEmpty();
}

int SessionList::VisibleCount() const {
  std::lock_guard lock(m_lock);
  int n = 0;
  // Hidden items stay in the list, so HasItems can be true while this count is 0.
  for (const SessionItem& item : m_items) n += item.Visible ? 1 : 0;
  return n;
}

bool SessionList::SetVoiceChat(const QString& room, int state) {
  std::lock_guard lock(m_lock);
  for (SessionItem& item : m_items)
    if (item.RoomID == room) {
      item.VoiceChat = state;
      return true;
    }
  return false;
}

bool SessionList::IsVoiceChatActive() const {
  std::lock_guard lock(m_lock);
  for (const SessionItem& item : m_items)
    if (item.VoiceChat == 1) return true;
  return false;
}

void SessionList::RequestAliveCheck() {
  std::lock_guard lock(m_lock);
  // Only sets a flag; whoever runs the alive check reads it and clears it.
  m_aliveRequested = true;
}

bool SessionList::AliveCheckRequested() const {
  std::lock_guard lock(m_lock);
  return m_aliveRequested;
}

void SessionList::ClearAliveRequest() {
  std::lock_guard lock(m_lock);
  m_aliveRequested = false;
}

bool SessionList::OnRemoveItem(ItemId id) {
  {
    std::lock_guard lock(m_lock);
    const int at = IndexOf(id);
    if (at < 0) return false;  // already gone: nothing to do
    m_items.removeAt(at);
    HVLOG(0, "CDlgSessionWnd::OnRemoveItem Thread to SendMessage Delete");
  }
  emit changed();
  return true;
}

bool SessionList::CloseItem(ItemId id) {
  Window window = 0;
  int kind = kKindUnknown;
  {
    std::lock_guard lock(m_lock);
    const int at = IndexOf(id);
    if (at < 0) return false;
    window = m_items[at].WindowHandle;
    kind = m_items[at].Kind;
  }
  // An item without a window gets no message and the call reports false. The item itself is left
  // unchanged either way.
  if (!window) return false;
  Send(window, CloseMessageFor(kind));
  return true;
}

bool SessionList::ActivateItem(ItemId id) {
  Window window = 0;
  {
    std::lock_guard lock(m_lock);
    const int at = IndexOf(id);
    if (at < 0) return false;
    window = m_items[at].WindowHandle;
  }
  if (!window) return false;
  Send(window, kMsgActivate);
  return true;
}

QList<SessionItem> SessionList::Items() const {
  std::lock_guard lock(m_lock);
  // Returns a copy, so the caller can walk it without holding the lock.
  return m_items;
}

bool SessionList::Item(ItemId id, SessionItem* out) const {
  std::lock_guard lock(m_lock);
  const int at = IndexOf(id);
  if (at < 0) return false;
  // A null out still reports whether the item exists.
  if (out) *out = m_items[at];
  return true;
}

QList<SessionList::ProbeTarget> SessionList::AliveTargets() const {
  std::lock_guard lock(m_lock);
  QList<ProbeTarget> targets;
  for (const SessionItem& item : m_items)
    if (!item.IsChat()) targets.append(ProbeTarget{item.Id, item.WindowHandle});
  return targets;
}

int SessionList::RecordProbe(ItemId id, bool answered) {
  std::lock_guard lock(m_lock);
  const int at = IndexOf(id);
  if (at < 0) return -1;
  SessionItem& item = m_items[at];
  // An answer resets the count. Four unanswered probes in a row reach kMaxAliveMisses; what
  // happens then is up to the caller.
  item.MissCount = answered ? 0 : item.MissCount + 1;
  return item.MissCount;
}

}  // namespace hv::session
