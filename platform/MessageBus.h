#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QSocketNotifier;

// The per-user message bus: how the console, the viewer, the chat program, the report tool and
// the help window address each other's top-level windows. Each window that others must reach
// opens a BusWindow; it gets a numeric handle (positive, fits a signed 32-bit "%d", unique in
// this user's session) and a socket in the bus folder of hv::paths::RuntimeDir(). Frames are
// described in docs/message-bus.md.
//
//   hv::BusWindow window(QStringLiteral("Afx:400000:0"), QStringLiteral("Helvora Agent"));
//   window.SetCopyDataHandler([](hv::WindowHandle from, quint32 id, const QByteArray& data) {
//     return 1; });
//   window.Open();                                        // on the thread that handles it
//   hv::WindowHandle h = hv::FindWindow({}, QStringLiteral("Helvora Agent"));
//   hv::BusSendResult r = hv::SendCopyData(h, 0, 1102, {}, hv::kBusCloseTimeoutMs);
//   if (!r.delivered) ...;                                // gone, hung past the time-out, ...
//   hv::PostBusMessage(h, mine, hv::RegisterWindowMessage(QStringLiteral("RM_APPLICATION_OPENED")),
//                      mine, 3);
//
// Handlers run on the thread the BusWindow lives on. A window that wants to go away from inside
// its own handler uses deleteLater().
// While a thread waits in a send it still serves the sends and copy-data addressed to the
// windows it owns (as a thread blocked in a window-message send does), so two programs may send
// to each other, even from inside each other's handlers. Posts to those windows wait until the
// thread is back in its event loop. Posts from one thread reach a window in the order posted.
namespace hv {

using WindowHandle = quint32;  // 0 = no window

// Time-outs of a send, by use. Every send waits at most its time-out, then counts as not
// delivered (with a log line): a hung peer costs the caller that long and no more.
//   - kBusSendTimeoutMs: the default, for a peer that may show a dialog before it answers.
//   - kBusCloseTimeoutMs: telling a viewer or chat program to close (1204, 1306) and the
//     session share and transfer notices (1001-1006); sent from the GUI thread, so kept short.
//   - kBusAliveTimeoutMs: the "RM_APPLICATION_ALIVED" probe of the session list.
inline constexpr int kBusSendTimeoutMs = 30000;
inline constexpr int kBusCloseTimeoutMs = 5000;
inline constexpr int kBusNoticeTimeoutMs = 5000;
inline constexpr int kBusAliveTimeoutMs = 3000;

namespace detail {
class BusConnection;
struct BusWaiter;
struct HeldPost {
  WindowHandle sender = 0;
  quint32 msg = 0;
  quint64 wParam = 0;
  qint64 lParam = 0;
};
}  // namespace detail

struct BusSendResult {
  bool delivered = false;  // the receiver ran its handler and answered
  qint32 result = 0;       // the handler's answer; 0 when not delivered
};

class BusWindow : public QObject {
  Q_OBJECT

 public:
  using CopyDataHandler =
      std::function<qint32(WindowHandle sender, quint32 id, const QByteArray& data)>;
  using MessageHandler =
      std::function<qint32(WindowHandle sender, quint32 msg, quint64 wParam, qint64 lParam)>;

  BusWindow(const QString& className, const QString& title, QObject* parent = nullptr);
  ~BusWindow() override;

  // Picks a free handle, listens and publishes class and title. False (with a log line) when
  // the bus folder is unusable.
  bool Open();
  void Close();
  bool IsOpen() const { return m_handle != 0; }
  WindowHandle Handle() const { return m_handle; }

  QString ClassName() const { return m_className; }
  QString Title() const { return m_title; }
  void SetTitle(const QString& title);

  // The desktop's own ID of the top-level window this bus window stands for (an X11 window ID),
  // published next to the handle so that another program can stack its windows on this one
  // (NativeWindowIdOf). 0: none (Wayland, offscreen, or nothing shown).
  void SetNativeWindowId(quint64 id);
  quint64 NativeWindowId() const { return m_nativeId; }

  // Without a handler copy-data and messages are answered with 0.
  void SetCopyDataHandler(CopyDataHandler handler) { m_onCopyData = std::move(handler); }
  void SetMessageHandler(MessageHandler handler) { m_onMessage = std::move(handler); }

  // Runs a frame's handler; used by the connections and by same-thread sends.
  qint32 DispatchCopyData(WindowHandle sender, quint32 id, const QByteArray& data);
  qint32 DispatchMessage(WindowHandle sender, quint32 msg, quint64 wParam, qint64 lParam);

 private:
  friend class detail::BusConnection;
  friend struct detail::BusWaiter;

  // Accepts waiting clients, then serves every connection in the order it was accepted, so that
  // the posts of one sender (one connection each, each written whole before the next connects)
  // run in the order they were posted. duringSend: called by a send of this thread that waits
  // for its answer; posts are then held for the event loop.
  void Pump(bool duringSend);
  void Accept();
  // Posts go through one queue, so that those read while a send waited keep their place.
  void QueuePost(const detail::HeldPost& post, bool duringSend);
  void DeliverPosts();
  void ConnectionDone();  // a client ended: accept again when at the limit
  void ReapFinished();    // deletes the ended connections no caller is using
  bool WriteInfo();

  QString m_className;
  QString m_title;
  quint64 m_nativeId = 0;
  WindowHandle m_handle = 0;
  int m_listenFd = -1;
  QString m_socketPath;
  QSocketNotifier* m_acceptNotifier = nullptr;
  QList<QPointer<detail::BusConnection>> m_connections;  // in the order accepted
  QList<detail::HeldPost> m_posts;                       // read, not yet handled
  QList<QPointer<detail::BusConnection>> m_finished;     // ended, waiting for their deletion
  bool m_acceptPaused = false;  // at the client limit: the rest wait in the kernel's queue
  CopyDataHandler m_onCopyData;
  MessageHandler m_onMessage;
};

// Same name, same number in every process of the user: 0xC000 + (FNV-1a 32 of the upper-case
// UTF-8 name) mod 0x4000. 0 for an empty name.
quint32 RegisterWindowMessage(const QString& name);

// First live window whose class and title match (case-insensitive); an empty argument matches
// any. 0 when none. Entries left by crashed programs are cleaned up on the way.
WindowHandle FindWindow(const QString& className, const QString& title);
QList<WindowHandle> FindWindows(const QString& className, const QString& title);

// The native window ID (X11) the live window under handle published; 0 when it published none
// or the handle names no live window of this user.
quint64 NativeWindowIdOf(WindowHandle handle);

// True while a program listens under the handle (a hung program still counts, as a hung window
// still exists; use a send with a time-out to learn whether it answers).
bool IsWindowAlive(WindowHandle handle);

// Synchronous: waits up to timeoutMs for the receiver's answer, serving the calling thread's own
// windows meanwhile. Never blocks longer, whether the receiver is gone, hung, or stops reading.
BusSendResult SendCopyData(WindowHandle target, WindowHandle sender, quint32 id,
                           const QByteArray& data, int timeoutMs = kBusSendTimeoutMs);
BusSendResult SendBusMessage(WindowHandle target, WindowHandle sender, quint32 msg,
                             quint64 wParam, qint64 lParam, int timeoutMs = kBusSendTimeoutMs);
// Does not wait for the handler; true when the frame was handed to a live receiver (waits at
// most about a second for a receiver that accepts no connection).
bool PostBusMessage(WindowHandle target, WindowHandle sender, quint32 msg, quint64 wParam,
                    qint64 lParam);

// The folder holding the sockets ("<handle>.sock") and descriptions ("<handle>.info").
QString BusFolder();
QString BusSocketPath(WindowHandle handle);

}  // namespace hv
