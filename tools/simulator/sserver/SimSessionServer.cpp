/*
 * Serves the SessionServer side of the protocol to connecting clients. It accepts plain or TLS
 * connections, decodes each client's frames, answers logins and keep-alives, and records what it
 * saw for State. Accept connects every socket to OnReadable and Drop. OnReadable feeds the
 * client's decoder and passes whole frames to HandleFrame, which marks the client signed in after
 * an accepted login. Control dispatches actions: Push writes a command frame to signed-in clients,
 * Event turns a named event into push arguments through BuildEvent, and Flood repeats Event many
 * times.
 */
#include "tools/simulator/sserver/SimSessionServer.h"

#include "agent/channel/PacketBuffer.h"
#include "agent/channel/SessionProtocol.h"
#include "tools/simulator/sserver/SimEvents.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <ctime>

using namespace hv::sserver;

// This is the state of one connection, owned through m_clients. The decoder keeps partial bytes
// between readyRead calls, and loggedIn becomes true only after an accepted login. The identity is
// the one given at login and is used for routed headers and client_identity fields.
struct SimSessionServer::Client {
  QTcpSocket* socket = nullptr;
  FrameDecoder decoder;
  bool loggedIn = false;
  QString identity;
};

// incomingConnection is overridden so that the owner wraps each descriptor itself, as a QSslSocket
// or a QTcpSocket, instead of using QTcpServer's queue of pending connections.
class SimSessionServer::Server : public QTcpServer {
 public:
  explicit Server(SimSessionServer* owner) : QTcpServer(owner), m_owner(owner) {}

 protected:
  void incomingConnection(qintptr descriptor) override { m_owner->Accept(descriptor); }

 private:
  SimSessionServer* m_owner;
};

// The clock starts here, and the reset action does not restart it, so every timeMs and keep-alive
// time counts from construction.
SimSessionServer::SimSessionServer(QObject* parent) : QObject(parent) { m_clock.start(); }

SimSessionServer::~SimSessionServer() {
  // Signals are cut before abort so the disconnected handler does not call Drop during
  // destruction. The sockets are children of this object and are deleted with it.
  for (Client* c : std::as_const(m_clients)) {
    c->socket->disconnect(this);
    c->socket->abort();
    delete c;
  }
  m_clients.clear();
}

bool SimSessionServer::Listen(const QHostAddress& address, quint16 port, bool tls, const QString& certPath,
                              const QString& keyPath) {
  m_tls = tls;
  m_certPath = certPath;
  m_keyPath = keyPath;
  // When TLS is requested, missing SSL support or a missing certificate or key file fails before
  // any listening starts. The settings are stored even then.
  if (tls && (!QSslSocket::supportsSsl() || !QFile::exists(certPath) || !QFile::exists(keyPath))) return false;
  // The QTcpServer is created once and reused by later Listen calls.
  if (!m_server) m_server = new Server(this);
  return m_server->listen(address, port);
}

// Returns 0 until Listen has created the server.
quint16 SimSessionServer::Port() const { return m_server ? m_server->serverPort() : 0; }

void SimSessionServer::Accept(qintptr descriptor) {
  auto* client = new Client;
  if (m_tls) {
    auto* ssl = new QSslSocket(this);
    // If the descriptor is refused, both objects are freed and the connection is neither listed
    // nor counted.
    if (!ssl->setSocketDescriptor(descriptor)) {
      delete ssl;
      delete client;
      return;
    }
    ssl->setLocalCertificate(m_certPath);
    // hvsim's own certificate has an EC key; certificates made by the tests an RSA one.
    QFile keyFile(m_keyPath);
    if (keyFile.open(QIODevice::ReadOnly)) {
      const QByteArray pem = keyFile.readAll();
      // The key is tried as RSA first, then as EC if that gives a null key. If the key file cannot
      // be opened, no key is set.
      QSslKey key(pem, QSsl::Rsa);
      if (key.isNull()) key = QSslKey(pem, QSsl::Ec);
      ssl->setPrivateKey(key);
    }
    // Clients are not asked to present certificates.
    ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
    client->socket = ssl;
    // The handshake starts here and runs on the event loop. The client is listed and counted right
    // away, before the handshake finishes.
    ssl->startServerEncryption();
  } else {
    auto* tcp = new QTcpSocket(this);
    if (!tcp->setSocketDescriptor(descriptor)) {
      delete tcp;
      delete client;
      return;
    }
    client->socket = tcp;
  }
  m_clients.append(client);
  ++m_connections;
  connect(client->socket, &QTcpSocket::readyRead, this, [this, client] { OnReadable(client); });
  connect(client->socket, &QTcpSocket::disconnected, this, [this, client] { Drop(client); });
  emit clientConnected();
}

void SimSessionServer::Drop(Client* client) {
  // removeOne turns a second Drop of the same client into a no-op. Only the first call logs
  // "closed" and emits clientDisconnected.
  if (!m_clients.removeOne(client)) return;
  m_events.append(QJsonObject{{QStringLiteral("event"), QStringLiteral("closed")}, {QStringLiteral("timeMs"), m_clock.elapsed()}});
  // Signals are disconnected before abort so the disconnected signal cannot reach Drop again.
  // deleteLater is used because Drop may be running inside one of the socket's own signals.
  client->socket->disconnect(this);
  client->socket->abort();
  client->socket->deleteLater();
  delete client;
  emit clientDisconnected();
}

void SimSessionServer::OnReadable(Client* client) {
  // All available bytes are read at once. The decoder may then hold several frames or part of one,
  // so the loop takes complete frames until it reports NeedMore.
  client->decoder.Feed(client->socket->readAll());
  QByteArray payload;
  for (;;) {
    const FrameDecoder::Result r = client->decoder.Next(payload);
    if (r == FrameDecoder::Result::NeedMore) return;
    // When the decoder rejects a length, the error is logged and the connection is closed without
    // reading further.
    if (r == FrameDecoder::Result::Error) {
      m_errors.append(QStringLiteral("bad frame length %1").arg(client->decoder.BadLength()));
      Drop(client);
      return;
    }
    HandleFrame(client, payload);
    // HandleFrame may have dropped and freed this client, for example after a refused login, so
    // the loop ends once the client is no longer listed.
    if (!m_clients.contains(client)) return;
  }
}

void SimSessionServer::HandleFrame(Client* client, const QByteArray& payload) {
  ++m_frames;
  // Every frame starts with an int32 command. If the payload is too short, the command stays 0,
  // and the frame is still logged.
  PacketBuffer b(payload);
  int32_t command = 0;
  b.ReadInt(command);
  QJsonObject event{{QStringLiteral("event"), QStringLiteral("frame")}, {QStringLiteral("command"), command},
                    {QStringLiteral("timeMs"), m_clock.elapsed()}};
  // An ack's result is the second int32, read from a fresh buffer positioned at the start of the
  // payload. It is logged only when the payload actually holds it.
  if (command == kCmdAck) {
    int32_t result = 0;
    PacketBuffer ack(payload);
    ack.ReadInt(result);
    if (ack.ReadInt(result)) event.insert(QStringLiteral("result"), result);
  }
  m_events.append(event);
  emit frameReceived(command);
  if (command == kCmdLogin) {
    QString banner, identity, loginId, group, center, logoutPage;
    int32_t version = 0;
    // The login fields are read in this order: banner, int32 version, identity, login ID, group,
    // center and logout page.
    b.ReadAnsi(banner, 4096);
    b.ReadInt(version);
    b.ReadAnsi(identity, 4096);
    b.ReadAnsi(loginId, 4096);
    b.ReadAnsi(group, 4096);
    b.ReadAnsi(center, 4096);
    b.ReadAnsi(logoutPage, 4096);
    QJsonObject login{{QStringLiteral("banner"), banner},         {QStringLiteral("version"), version},
                      {QStringLiteral("identity"), identity},     {QStringLiteral("loginId"), loginId},
                      {QStringLiteral("group"), group},           {QStringLiteral("center"), center},
                      {QStringLiteral("logoutPage"), logoutPage}, {QStringLiteral("timeMs"), m_clock.elapsed()}};
    QString problem;
    // The checks run in order and only the first problem is reported: frame too short, wrong
    // banner, wrong version, then empty identity or login ID.
    if (b.Failed())
      problem = QStringLiteral("login frame too short");
    else if (banner != QLatin1String(kAgentBanner))
      problem = QStringLiteral("bad banner");
    else if (version != kProtocolVersion)
      problem = QStringLiteral("bad version");
    else if (identity.isEmpty() || loginId.isEmpty())
      problem = QStringLiteral("empty identity or login ID");
    // "accepted" is false both when there is a problem and when refuse-login is set. The login is
    // logged and signalled either way, before the client is marked signed in.
    login.insert(QStringLiteral("accepted"), problem.isEmpty() && !m_refuseLogin);
    if (!problem.isEmpty()) login.insert(QStringLiteral("error"), problem);
    m_logins.append(login);
    emit loginReceived(login);
    // A refusal made through refuse-login closes the connection but adds no entry to errors.
    if (!problem.isEmpty() || m_refuseLogin) {
      if (!problem.isEmpty()) m_errors.append(problem);
      Drop(client);
      return;
    }
    client->loggedIn = true;
    client->identity = identity;
    // The reply is the login command, the com banner, the OK result and four empty ANSI texts.
    PacketBuffer answer;
    answer.WriteInt(kCmdLogin);
    answer.WriteAnsi(QLatin1String(kComBanner));
    answer.WriteInt(kResultOk);
    for (int i = 0; i < 4; ++i) answer.WriteAnsi(QString());
    client->socket->write(EncodeFrame(answer.Bytes()));
    return;
  }
  // Each keep-alive is counted and timed even when answering is off. When answering is on, the
  // ANSI text it carries is echoed back in a keep-alive frame.
  if (command == kCmdKeepAlive) {
    ++m_keepAlives;
    m_keepAliveTimes.append(m_clock.elapsed());
    emit keepAliveReceived(m_keepAlives);
    if (!m_answerKeepAlive) return;
    QString text;
    b.ReadAnsi(text, 2048);
    PacketBuffer answer;
    answer.WriteInt(kCmdKeepAlive);
    answer.WriteAnsi(text);
    client->socket->write(EncodeFrame(answer.Bytes()));
  }
}

namespace {

// One field of a pushed command: a number is an int32, a string UTF-16, and an object one of
// {"int": n}, {"utf16": s}, {"ansi": s}, {"raw": base64}, optionally with "count": n to send a
// byte count that lies about the text that follows, or {"client_identity": true}: the identity
// the receiving client signed in with, as ANSI text.
void WriteField(PacketBuffer& b, const QJsonValue& v, const QString& identity) {
  // The forms are tried in this order: number, string, then for objects client_identity, int, raw,
  // ansi, else utf16. An object with several of these keys uses the first that matches, and a
  // bool, an array or an object with none of them becomes an empty UTF-16 text.
  if (v.isDouble()) {
    b.WriteInt(static_cast<int32_t>(v.toInteger()));
    return;
  }
  if (v.isString()) {
    b.WriteUtf16(v.toString());
    return;
  }
  const QJsonObject o = v.toObject();
  if (o.value(QStringLiteral("client_identity")).toBool()) {
    b.WriteAnsi(identity);
    return;
  }
  if (o.contains(QStringLiteral("int"))) {
    b.WriteInt(static_cast<int32_t>(o.value(QStringLiteral("int")).toInteger()));
    return;
  }
  if (o.contains(QStringLiteral("raw"))) {
    // The raw bytes are decoded from base64 and written with no count in front of them.
    const QByteArray raw = QByteArray::fromBase64(o.value(QStringLiteral("raw")).toString().toLatin1());
    b.WriteBytes(raw.constData(), raw.size());
    return;
  }
  PacketBuffer text;
  if (o.contains(QStringLiteral("ansi")))
    text.WriteAnsi(o.value(QStringLiteral("ansi")).toString());
  else
    text.WriteUtf16(o.value(QStringLiteral("utf16")).toString());
  QByteArray bytes = text.Bytes();
  // The text is built in its own buffer first so that its leading four bytes can be replaced by
  // the given int32, in host byte order, while the text after them stays unchanged.
  if (o.contains(QStringLiteral("count"))) {
    const int32_t lie = static_cast<int32_t>(o.value(QStringLiteral("count")).toInteger());
    bytes.replace(0, 4, QByteArray(reinterpret_cast<const char*>(&lie), 4));
  }
  b.WriteBytes(bytes.constData(), bytes.size());
}

// CLOCK_MONOTONIC in nanoseconds: the clock Python's time.monotonic() reads.
qint64 MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The result is the seconds times 10^9 plus the nanoseconds.
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

// A separate frame is built for each client, because routed headers and client_identity fields
// depend on that client's identity. Only signed-in clients receive it unless "any" is true, and ok
// is true only if at least one frame went out.
QJsonObject SimSessionServer::Push(const QJsonObject& args) {
  const int command = args.value(QStringLiteral("command")).toInt();
  const bool header = args.value(QStringLiteral("header")).toBool(true);
  const QString banner = args.value(QStringLiteral("banner")).toString(QLatin1String(kComBanner));
  int sent = 0;
  qint64 sentNs = 0;
  for (Client* c : std::as_const(m_clients)) {
    if (!c->loggedIn && !args.value(QStringLiteral("any")).toBool()) continue;
    PacketBuffer b;
    b.WriteInt(command);
    const bool routed = command == kCmdRouted || command == kCmdRoutedAgent;
    const bool broadcast = command == kCmdBroadcast || command == kCmdBroadcastAll ||
                           command == kCmdBroadcastOther || command == kCmdServiceNotice;
    // For routed commands the header is banner, int32 0, the target identity, three empty texts
    // and the sub. For broadcast commands it is banner, int32 0, four empty texts and the sub. Any
    // other command, or "header": false, gets no header.
    if (header && (routed || broadcast)) {
      b.WriteAnsi(banner);
      b.WriteInt(0);
      if (routed) b.WriteAnsi(args.value(QStringLiteral("identity")).toString(c->identity));
      for (int i = 0; i < (routed ? 3 : 4); ++i) b.WriteAnsi(QString());
      b.WriteInt(args.value(QStringLiteral("sub")).toInt());
    }
    const QJsonArray fields = args.value(QStringLiteral("fields")).toArray();
    for (const QJsonValue& f : fields) WriteField(b, f, c->identity);
    // The console drops the connection on a frame this large; "raw" is there to send one on
    // purpose.
    if (b.Size() > kMaxPayloadLength)
      return {{QStringLiteral("ok"), false},
              {QStringLiteral("error"), QStringLiteral("frame of %1 bytes is larger than the %2 the console accepts")
                                            .arg(b.Size())
                                            .arg(kMaxPayloadLength)}};
    // Stamped just before the frame goes out and flushed at once (not at the next turn of the
    // event loop), so a benchmark can time the console from the moment of the send.
    sentNs = MonotonicNs();
    // With several clients, sentNs ends up holding the time of the last send.
    c->socket->write(EncodeFrame(b.Bytes()));
    c->socket->flush();
    ++sent;
  }
  // When no client qualified, ok is false and sent is 0, and Event adds a note for that case.
  QJsonObject r{{QStringLiteral("ok"), sent > 0}, {QStringLiteral("sent"), sent}};
  if (sent > 0) r.insert(QStringLiteral("sentNs"), sentNs);
  return r;
}

QJsonObject SimSessionServer::State() const {
  int loggedIn = 0;
  for (const Client* c : m_clients) loggedIn += c->loggedIn ? 1 : 0;
  return {{QStringLiteral("ok"), true},
          {QStringLiteral("port"), Port()},
          {QStringLiteral("listening"), m_server && m_server->isListening()},
          {QStringLiteral("clients"), static_cast<int>(m_clients.size())},
          {QStringLiteral("loggedIn"), loggedIn},
          {QStringLiteral("connections"), m_connections},
          {QStringLiteral("logins"), m_logins},
          {QStringLiteral("keepalives"), m_keepAlives},
          {QStringLiteral("keepaliveTimes"), m_keepAliveTimes},
          {QStringLiteral("frames"), m_frames},
          {QStringLiteral("answerKeepAlive"), m_answerKeepAlive},
          {QStringLiteral("refuseLogin"), m_refuseLogin},
          {QStringLiteral("errors"), m_errors},
          {QStringLiteral("events"), m_events}};
}

int SimSessionServer::LoggedInCount() const {
  int n = 0;
  for (const Client* c : m_clients) n += c->loggedIn ? 1 : 0;
  return n;
}

// A refused event is answered with BuildEvent's reason and nothing is sent. A drop event closes
// every connection through the "drop" action.
QJsonObject SimSessionServer::Event(const QJsonObject& args) {
  const hvsim::EventFrame ev = hvsim::BuildEvent(args, m_eventContext);
  if (!ev.ok) return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), ev.error}};
  if (ev.drop) {
    QJsonObject r = Control(QStringLiteral("drop"), {});
    r.insert(QStringLiteral("event"), args.value(QStringLiteral("event")));
    return r;
  }
  QJsonObject r = Push(ev.push);
  r.insert(QStringLiteral("event"), args.value(QStringLiteral("event")));
  // The note covers only the case where nothing went out because no client was signed in. An
  // oversize frame carries its own error instead.
  if (r.value(QStringLiteral("sent")).toInt() == 0 && !r.contains(QStringLiteral("error")))
    r.insert(QStringLiteral("note"), QStringLiteral("no agent is signed in on this SessionServer"));
  // Only customer-request produces sub 301 or 307, and its fields start with ID, name and room.
  // The signal therefore receives room, ID and name, in that order, and only when the push
  // succeeded.
  if (r.value(QStringLiteral("ok")).toBool() && (ev.push.value(QStringLiteral("sub")).toInt() == 301 || ev.push.value(QStringLiteral("sub")).toInt() == 307)) {
    const QJsonArray f = ev.push.value(QStringLiteral("fields")).toArray();
    emit customerAnnounced(f.at(2).toString(), f.at(0).toString(), f.at(1).toString());
  }
  return r;
}

// Many customer requests at once, each with its own room and a varied name, written in one go.
QJsonObject SimSessionServer::Flood(const QJsonObject& args) {
  const QJsonValue countValue = args.value(QStringLiteral("count"));
  const int count = countValue.toInt(-1);
  // count must be a JSON number in 1..kMaxFlood. A missing count reads as -1 and is refused.
  if (!countValue.isDouble() || count < 1 || count > kMaxFlood)
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("count must be 1..%1").arg(kMaxFlood)}};
  const QString prefix = args.value(QStringLiteral("room_prefix")).toString(QStringLiteral("FL"));
  const QString via = args.value(QStringLiteral("via")).toString(QStringLiteral("agent"));
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    // The counter survives across floods and the reset action, so room numbers keep rising: after
    // two floods of 3, the next room is FL000007.
    ++m_floodCounter;
    // The room is the prefix followed by the counter padded to six digits, so counter 12 with
    // prefix FL gives FL000012.
    const QString room = QStringLiteral("%1%2").arg(prefix).arg(m_floodCounter, 6, 10, QLatin1Char('0'));
    const QJsonObject ev{{QStringLiteral("event"), QStringLiteral("customer-request")},
                         {QStringLiteral("via"), via},
                         {QStringLiteral("id"), QStringLiteral("CU-F%1").arg(m_floodCounter)},
                         {QStringLiteral("name"), hvsim::CustomerName(m_floodCounter)},
                         {QStringLiteral("room"), room}};
    // Each request goes through Event, so it is checked, sent to signed-in clients and emits
    // customerAnnounced like a single event.
    const QJsonObject r = Event(ev);
    if (r.contains(QStringLiteral("error"))) return r;  // a bad "via": nothing else would go either
    // sent counts the requests that reached at least one client, not the frames written.
    if (r.value(QStringLiteral("sent")).toInt() > 0) ++sent;
  }
  // first_room is worked out again from the counter: if the counter was 9 and 3 requests went out,
  // the counter is now 12 and the first room is FL000010.
  return {{QStringLiteral("ok"), sent > 0}, {QStringLiteral("sent"), sent},
          {QStringLiteral("first_room"), QStringLiteral("%1%2").arg(prefix).arg(m_floodCounter - count + 1, 6, 10, QLatin1Char('0'))}};
}

QJsonObject SimSessionServer::Control(const QString& action, const QJsonObject& args) {
  if (action == QLatin1String("push")) return Push(args);
  if (action == QLatin1String("event")) return Event(args);
  if (action == QLatin1String("flood")) return Flood(args);
  // Raw bytes go to every connection, signed in or not, with no frame encoding, and sent is the
  // number of connections.
  if (action == QLatin1String("raw")) {
    const QByteArray bytes = QByteArray::fromBase64(args.value(QStringLiteral("bytes")).toString().toLatin1());
    for (Client* c : std::as_const(m_clients)) c->socket->write(bytes);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("sent"), static_cast<int>(m_clients.size())}};
  }
  if (action == QLatin1String("keepalive")) {
    // Both switches default to true when their key is absent, so an empty object turns answering
    // on or refusal on.
    m_answerKeepAlive = args.value(QStringLiteral("answer")).toBool(true);
    return {{QStringLiteral("ok"), true}};
  }
  if (action == QLatin1String("refuse-login")) {
    m_refuseLogin = args.value(QStringLiteral("refuse")).toBool(true);
    return {{QStringLiteral("ok"), true}};
  }
  if (action == QLatin1String("drop")) {
    const int n = static_cast<int>(m_clients.size());
    // The list is copied because Drop removes entries while the loop runs.
    const QList<Client*> clients = m_clients;
    for (Client* c : clients) Drop(c);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("dropped"), n}};
  }
  if (action == QLatin1String("close")) {
    // Closing the listener stops new connections before the existing ones are dropped. The server
    // object is kept, so a later Listen can reopen it.
    if (m_server) m_server->close();
    const QList<Client*> clients = m_clients;
    for (Client* c : clients) Drop(c);
    return {{QStringLiteral("ok"), true}};
  }
  if (action == QLatin1String("reset")) {
    // Reset clears the recorded logs and counters. It leaves the connections, the two switches,
    // the flood counter and the clock as they are.
    m_logins = {};
    m_keepAliveTimes = {};
    m_errors = {};
    m_events = {};
    m_keepAlives = 0;
    m_frames = 0;
    m_connections = 0;
    return {{QStringLiteral("ok"), true}};
  }
  if (action == QLatin1String("state")) return State();
  return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("unknown action")}};
}
