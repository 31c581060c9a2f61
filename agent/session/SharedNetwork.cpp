/*
 * Serves one named end of a shared-network channel on a message-bus window of a fixed class, and
 * defines the wire form of a chat program's viewer request. Open creates the bus window and hands
 * each copy-data message it receives to the listener. Send finds a peer end by class and name and
 * sends it one message. A request is a little-endian uint16 request number followed by the room ID
 * in UTF-16LE. ConsoleListener parses kNetViewerRequest messages and queues startViewer onto the
 * context object's thread.
 */
#include "agent/session/SharedNetwork.h"

#include "agent/log/DeveloperLog.h"

#include <QMetaObject>
#include <QtEndian>

namespace hv::session {

QString SharedNetworkClass() { return QStringLiteral("HVSharedNetwork"); }

SharedNetwork::SharedNetwork(const QString& name) : m_name(name) {}

SharedNetwork::~SharedNetwork() { Close(); }

bool SharedNetwork::Open() {
  // Opening twice keeps the first window.
  if (m_window) return true;
  auto window = std::make_unique<hv::BusWindow>(SharedNetworkClass(), m_name);
  // The handler reads m_listener at each message, so a listener set after Open is still used. With
  // no listener, every message answers 0.
  window->SetCopyDataHandler([this](hv::WindowHandle sender, quint32 id, const QByteArray& data) -> qint32 {
    return m_listener ? m_listener(sender, id, data) : 0;
  });
  // The window is kept only when it opened, so after a failure Handle() stays 0 and Open can be
  // called again.
  if (!window->Open()) {
    HVLOG(3, "SharedNetwork : the end %s could not open", qUtf8Printable(m_name));
    return false;
  }
  m_window = std::move(window);
  return true;
}

void SharedNetwork::Close() {
  if (m_window) m_window->Close();
  m_window.reset();
}

hv::WindowHandle SharedNetwork::Handle() const { return m_window ? m_window->Handle() : 0; }

void SharedNetwork::SetListener(Listener listener) { m_listener = std::move(listener); }

bool SharedNetwork::Send(const QString& endpoint, quint32 id, const QByteArray& payload, int timeoutMs) const {
  // An empty name is refused without a search.
  const hv::WindowHandle target = endpoint.isEmpty() ? 0 : hv::FindWindow(SharedNetworkClass(), endpoint);
  if (!target) {
    HVLOG(3, "SharedNetwork : no end named %s for message %u", qUtf8Printable(endpoint), id);
    return false;
  }
  // This end's own handle goes as the sender; it is 0 when the end is not open.
  const hv::BusSendResult r = hv::SendCopyData(target, Handle(), id, payload, timeoutMs);
  if (!r.delivered) HVLOG(3, "SharedNetwork : message %u to %s not delivered", id, qUtf8Printable(endpoint));
  return r.delivered;
}

std::optional<ChatViewerRequest> ParseChatViewerRequest(const QByteArray& payload, QString* why) {
  const auto refuse = [why](const QString& reason) -> std::optional<ChatViewerRequest> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (payload.size() < 2) return refuse(QStringLiteral("payload of %1 bytes").arg(payload.size()));
  // An odd length cannot hold whole UTF-16 units.
  if (payload.size() % 2 != 0) return refuse(QStringLiteral("odd payload length %1").arg(payload.size()));
  // Measured before anything is copied: at most one trailing zero unit beyond the bound.
  qsizetype units = (payload.size() - 2) / 2;
  const auto* text = reinterpret_cast<const uchar*>(payload.constData()) + 2;
  // Example: 10 bytes give 4 units; when the last unit is zero, 3 remain. A sender may therefore
  // add one terminating zero.
  if (units > 0 && qFromLittleEndian<quint16>(text + 2 * (units - 1)) == 0) --units;
  if (units == 0) return refuse(QStringLiteral("no room ID"));
  // The bound is checked after the trailing zero is dropped, so a room ID of exactly
  // kMaxNetRoomIdUnits may still carry its terminator.
  if (units > kMaxNetRoomIdUnits) return refuse(QStringLiteral("room ID of %1 units").arg(units));
  ChatViewerRequest r;
  r.requestNumber = qFromLittleEndian<quint16>(payload.constData());
  QString room(units, Qt::Uninitialized);
  for (qsizetype i = 0; i < units; ++i) {
    const quint16 u = qFromLittleEndian<quint16>(text + 2 * i);
    // Any other zero unit refuses the whole request rather than cutting the room ID short.
    if (u == 0) return refuse(QStringLiteral("zero unit inside the room ID"));
    room[i] = QChar(u);
  }
  r.roomId = room;
  return r;
}

QByteArray ChatViewerRequestBytes(quint16 requestNumber, const QString& roomId) {
  // No terminating zero is written, and the parser accepts the text with or without one. An empty
  // room ID gives 2 bytes, which the parser refuses.
  QByteArray out(2 + 2 * roomId.size(), '\0');
  qToLittleEndian<quint16>(requestNumber, out.data());
  for (qsizetype i = 0; i < roomId.size(); ++i) qToLittleEndian<quint16>(roomId[i].unicode(), out.data() + 2 + 2 * i);
  return out;
}

SharedNetwork::Listener ConsoleListener(QObject* context, std::function<void(const ChatViewerRequest&)> startViewer) {
  // The QPointer turns null when the context is destroyed, so a request that arrives later is
  // logged and dropped.
  QPointer<QObject> target(context);
  return [target, startViewer](hv::WindowHandle sender, quint32 id, const QByteArray& data) -> qint32 {
    // Other ids, refused requests and accepted ones all answer 0, so the sender cannot tell them
    // apart by the result.
    if (id != kNetViewerRequest) return 0;
    QString why;
    const std::optional<ChatViewerRequest> request = ParseChatViewerRequest(data, &why);
    if (!request) {
      HVLOG(3, "RemoteSupport Execute Request by TextChat refused (sender %u): %s", sender, qUtf8Printable(why));
      return 0;
    }
    HVLOG(1, "RemoteSupport Execute Request by TextChat(%d/%s)", request->requestNumber,
          qUtf8Printable(request->roomId));
    if (!target || !startViewer) {
      HVLOG(3, "RemoteSupport Execute Request by TextChat : nobody starts the viewer");
      return 0;
    }
    // The viewer is started on the GUI thread, never on the thread the end serves.
    const ChatViewerRequest copy = *request;
    // The request is copied into the lambda because the parsed optional ends when this call
    // returns.
    QMetaObject::invokeMethod(target.data(), [startViewer, copy]() { startViewer(copy); }, Qt::QueuedConnection);
    return 0;
  };
}

}  // namespace hv::session
