#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

struct SessionItemInfo;

// The console's record of the support sessions running now: one item per viewer or chat
// program window, in the order they were added. The copy-data handlers of the main window and
// the SessionServer events change it; the list widget shows it; the alive check probes it.
//
//   hv::session::SessionList list;
//   list.SetSender([](quint32 window, quint32 id) { ... send 1104 / 1204 / 1306 ... });
//   list.AddOrUpdateItem(hv::session::kKindUnknown, room, window, guid, name);  // viewer ready
//   list.SetItem(2, room, window, guid, name);                                   // connected
//   list.CloseAllItems();                                                        // at logout
//
// Items are named by a stable ID that is never reused while the process runs; nobody outside
// holds a pointer to an item. Every operation takes the list's lock; messages to the programs
// are sent after the lock is released, so a program that answers with a message of its own
// never finds the list locked by its own close.
namespace hv::session {

using Window = quint32;  // a message-bus window handle; 0 = none
using ItemId = quint64;  // 0 = none

enum Kind : int {
  kKindUnknown = -1,  // a viewer that is ready but not connected, or whose session ended
  kKindChat = 1,
  kKindPC = 2,
  kKindMobile = 8,
  kKindCamera = 32,
};

// Copy-data identifiers the list sends to the programs.
inline constexpr uint32_t kMsgActivate = 1104;
inline constexpr uint32_t kMsgCloseChat = 1204;
inline constexpr uint32_t kMsgCloseViewer = 1306;

// The alive check gives up on a viewer at this many consecutive failed probes.
inline constexpr int kMaxAliveMisses = 4;

struct SessionItem {
  ItemId Id = 0;
  int Kind = kKindUnknown;
  Window WindowHandle = 0;
  QString RoomID;
  QString GUID;
  QString CustomerName;
  QString RemoteAddress;
  int VoiceChat = 0;
  qint64 StartTime = 0;  // seconds since the epoch; the elapsed time shown counts from here
  bool Visible = true;   // shown and counted as a running session
  int MissCount = 0;     // consecutive failed alive probes

  bool IsChat() const { return Kind == kKindChat; }
};

// "hh:mm:ss" of the time since start, hours modulo 24.
QString ElapsedText(qint64 startTime, qint64 now);

class SessionList : public QObject {
  Q_OBJECT
 public:
  // Sends a copy-data message without data to a program window (1104, 1204, 1306).
  using Sender = std::function<void(Window window, uint32_t id)>;
  using Clock = std::function<qint64()>;  // seconds since the epoch

  explicit SessionList(QObject* parent = nullptr);
  ~SessionList() override;

  void SetSender(Sender sender);
  void SetClockForTesting(Clock clock);

  // --- operations of the handlers and the SessionServer events ---
  ItemId AddOrUpdateItem(int kind, const QString& room, Window window, const QString& guid, const QString& name);
  bool SetItem(int kind, const QString& room, Window window, const QString& guid, const QString& name);
  int UpdateRemoteInfo(const QString& room, const QString& info, const QString& address);
  bool RemoveItem(int kind, const QString& room, const QString& guid, bool matchGuid, bool sendClose);
  bool HideItem(int kind, const QString& room, const QString& guid, bool matchGuid, bool sendClose);
  bool RemoveItemByWindow(int kind, Window window, bool sendClose);
  // An empty text matches nothing.
  Window FindViewerWindow(const QString& text) const;
  Window FindChatWindow(const QString& text) const;
  bool FindItemByGUID(SessionItemInfo& info) const;
  bool FindViewerItemByRoom(SessionItemInfo& info) const;
  void CloseAllItems();
  bool HasItems() const;
  int VisibleCount() const;
  bool SetVoiceChat(const QString& room, int state);
  bool IsVoiceChatActive() const;
  void RequestAliveCheck();
  bool AliveCheckRequested() const;

  // --- what the list window and the alive check do with one item ---
  // Removes the item if it is still listed; sends nothing to the program.
  bool OnRemoveItem(ItemId id);
  // Asks the item's program to close (1204 for a chat, else 1306); the item stays listed.
  bool CloseItem(ItemId id);
  // Double-click: sends the item's window 1104.
  bool ActivateItem(ItemId id);

  QList<SessionItem> Items() const;
  bool Item(ItemId id, SessionItem* out) const;

  // --- the alive check ---
  struct ProbeTarget {
    ItemId Id = 0;
    Window WindowHandle = 0;
  };
  // The non-chat items in list order, read under the lock.
  QList<ProbeTarget> AliveTargets() const;
  // Records one probe's outcome; returns the item's miss count after it (-1 when it is gone).
  int RecordProbe(ItemId id, bool answered);
  void ClearAliveRequest();

 signals:
  // The list changed (an item came, went, was filled or hidden). Emitted on the thread that
  // made the change, after the lock is released.
  void changed();

 private:
  qint64 Now() const;
  int FindMatch(const QString& room, const QString& guid) const;
  int IndexOf(ItemId id) const;
  void Send(Window window, uint32_t id);

  mutable std::recursive_mutex m_lock;
  QList<SessionItem> m_items;
  ItemId m_nextId = 1;
  bool m_aliveRequested = false;
  Sender m_sender;
  Clock m_clock;
};

}  // namespace hv::session
