#pragma once

#include "platform/MessageBus.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The shared network between the console and the chat programs: every end is a bus window of
// class "HVSharedNetwork" whose title is the end's name (the console's own name, a chat's room
// ID). A message is one copy-data frame whose identifier is the message id and whose block is
// the payload (docs/shared-network.md).
//
//   hv::session::SharedNetwork net(QStringLiteral("HVAgent.1234"));
//   net.SetListener([](hv::WindowHandle from, quint32 id, const QByteArray& data) { return 0; });
//   net.Open();
//   net.Send(roomId, hv::session::kNetViewerReady, record.Write());
namespace hv::session {

inline constexpr quint32 kNetViewerRequest = 100;  // chat -> console: a viewer, please
inline constexpr quint32 kNetViewerReady = 100;    // console -> chat: the viewer is ready
inline constexpr quint32 kNetShareInfo = 101;      // console -> chat: ShareInfoRecord
inline constexpr quint32 kNetShareNotice = 102;    // console -> chat: ShareNoticeRecord

// A room ID is a GUID-sized text; anything longer than this is not one.
inline constexpr int kMaxNetRoomIdUnits = 256;

QString SharedNetworkClass();

class SharedNetwork {
 public:
  using Listener = std::function<qint32(hv::WindowHandle sender, quint32 id, const QByteArray& data)>;

  explicit SharedNetwork(const QString& name);
  ~SharedNetwork();
  SharedNetwork(const SharedNetwork&) = delete;
  SharedNetwork& operator=(const SharedNetwork&) = delete;

  // Opens the end on the calling thread; the listener runs there.
  bool Open();
  void Close();
  QString Name() const { return m_name; }
  hv::WindowHandle Handle() const;
  void SetListener(Listener listener);

  // Sends to the end named endpoint; false (with a log line) when there is none or it did not
  // take the message within timeoutMs.
  bool Send(const QString& endpoint, quint32 id, const QByteArray& payload, int timeoutMs = hv::kBusCloseTimeoutMs) const;

 private:
  QString m_name;
  std::unique_ptr<hv::BusWindow> m_window;
  Listener m_listener;
};

// Message 100 from a chat: uint16 request number (little-endian), then the room ID in UTF-16LE.
struct ChatViewerRequest {
  quint16 requestNumber = 0;
  QString roomId;
};

// Reads a message-100 payload: an even length of at least 2, a room ID of 1 to
// kMaxNetRoomIdUnits units without a zero unit (a trailing zero unit ends it). Nothing, with the
// reason in *why, otherwise.
std::optional<ChatViewerRequest> ParseChatViewerRequest(const QByteArray& payload, QString* why = nullptr);
QByteArray ChatViewerRequestBytes(quint16 requestNumber, const QString& roomId);

// The console's listener: message 100 is checked here, on whatever thread the end runs on, and
// a sound request is handed to startViewer on the thread of context (the GUI thread); refused
// payloads get a log line and start nothing. Other ids are ignored. The listener answers 0.
SharedNetwork::Listener ConsoleListener(QObject* context,
                                        std::function<void(const ChatViewerRequest&)> startViewer);

}  // namespace hv::session
