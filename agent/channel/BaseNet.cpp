/*
 * Opens TCP connections, either directly or through an HTTP CONNECT proxy, and wraps a connected
 * descriptor in a Qt object that can add client TLS. TcpConnect and ConnectProxyForRelay block,
 * but they wait in 100 ms poll slices so a shared cancel flag can end them early. Both hand a
 * blocking descriptor to the caller only on success. BaseNet::Bind checks that the network module
 * can serve the requested mode before it creates an instance. SetSocket then adopts the
 * descriptor; in mode 1 the socket's events drive the handshake to a ready() result, and after
 * that dataArrived and lost report traffic and failure.
 */
#include "agent/channel/BaseNet.h"

#include "platform/net/NetModule.h"

#include <QTimer>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace hv::net {
namespace {

// The longest single poll wait, which bounds how late a set cancel flag is noticed.
constexpr int kSliceMs = 100;

// A null flag means the wait cannot be cancelled.
bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// Waits for `events` on fd in short slices. 1 ready, 0 time-out, -1 error, -2 cancelled.
int WaitFor(int fd, short events, int timeoutMs, const std::atomic<bool>* cancel, short* revents) {
  // One deadline covers the whole wait, so EINTR restarts and repeated slices do not stretch the
  // time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Cancelled(cancel)) return -2;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // A time-out of 0 or less returns 0 before any poll.
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    // Waits for the shorter of the time left and one slice; e.g. with 250 ms left it waits 100,
    // 100, then 50 ms, checking the cancel flag between slices.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (r < 0) {
      // A signal that interrupts poll is not a failure; the loop recomputes the time left and
      // polls again.
      if (errno == EINTR) continue;
      return -1;
    }
    if (r > 0) {
      // The caller inspects POLLERR and POLLHUP here, because a ready result alone does not mean
      // success.
      if (revents) *revents = p.revents;
      return 1;
    }
  }
}

// Brackets an IPv6 literal so the port separator after it is unambiguous, e.g. ::1 becomes [::1];
// host names and IPv4 addresses pass unchanged.
QByteArray HostForUrl(const QByteArray& host) {
  return host.contains(':') ? '[' + host + ']' : host;
}

}  // namespace

// Resolves the host and tries only the first address returned. The connect runs in non-blocking
// mode so the wait can be bounded and cancelled. Every failure path closes the socket and leaves
// *fd at -1.
int TcpConnect(const QByteArray& host, int port, int timeoutMs, const std::atomic<bool>* cancel,
               int* fd) {
  *fd = -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // An empty host or a port outside 1..65535 is reported as unresolved without calling the
  // resolver.
  if (host.isEmpty() || port <= 0 || port > 65535 ||
      ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &res) != 0 || !res) {
    if (res) ::freeaddrinfo(res);
    return kConnectNotResolved;
  }
  // SOCK_CLOEXEC keeps the descriptor out of child processes.
  const int s = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
  if (s < 0) {
    ::freeaddrinfo(res);
    return kConnectNoSocket;
  }
  const int flags = ::fcntl(s, F_GETFL);
  // In non-blocking mode connect returns EINPROGRESS instead of blocking, so WaitFor can bound the
  // wait.
  if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    ::freeaddrinfo(res);
    ::close(s);
    return kConnectNonBlocking;
  }
  const int rc = ::connect(s, res->ai_addr, res->ai_addrlen);
  ::freeaddrinfo(res);
  if (rc != 0) {
    // Any error other than EINPROGRESS fails at once, for example a refused or unreachable
    // address.
    if (errno != EINPROGRESS) {
      ::close(s);
      return kConnectRefused;
    }
    short revents = 0;
    // Writability means the attempt has finished, whether it succeeded or not; SO_ERROR tells
    // which.
    const int w = WaitFor(s, POLLOUT, timeoutMs, cancel, &revents);
    if (w == -2) {
      ::close(s);
      return kConnectCancelled;
    }
    if (w == 0) {
      ::close(s);
      return kConnectTimeout;
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    // A completed wait still fails if poll reports error or hang-up flags, or if SO_ERROR holds a
    // pending error such as a refusal.
    if (w < 0 || (revents & (POLLERR | POLLHUP | POLLNVAL)) ||
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
      ::close(s);
      return kConnectWaitFailed;
    }
  }
  // A connect that completes at once (possible on loopback) is a connection like any other.
  if (::fcntl(s, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(s);
    // Callers expect a blocking descriptor, so a socket that cannot be switched back is closed
    // rather than returned.
    return kConnectBlocking;
  }
  *fd = s;
  return kConnectOk;
}

// Zero-fills the whole field and copies at most 1023 bytes, so the field always ends in NUL; e.g.
// a 2000-byte text keeps only its first 1023 bytes.
void FillRelayText(char (&field)[1024], const QByteArray& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.constData(), static_cast<size_t>(std::min<qsizetype>(text.size(), sizeof field - 1)));
}

void ConnectProxyForRelay(const ProxyRelayRecord& record, int* status, int* fd, int timeoutMs,
                          const std::atomic<bool>* cancel) {
  *status = 0;
  *fd = -1;
  // strnlen bounds the read to the field size, so a field without a terminating NUL still yields
  // at most 1024 bytes.
  const QByteArray proxyHost(record.proxyHost, static_cast<qsizetype>(strnlen(record.proxyHost, 1024)));
  const QByteArray target(record.targetHost, static_cast<qsizetype>(strnlen(record.targetHost, 1024)));
  const QByteArray user(record.proxyUser, static_cast<qsizetype>(strnlen(record.proxyUser, 1024)));
  const QByteArray password(record.proxyPassword, static_cast<qsizetype>(strnlen(record.proxyPassword, 1024)));
  int s = -1;
  // A connect failure code, always negative here, becomes the status unchanged.
  const int r = TcpConnect(proxyHost, record.proxyPort, timeoutMs, cancel, &s);
  if (r != kConnectOk) {
    *status = r;
    return;
  }
  // The CONNECT target, e.g. host:443, or [::1]:443 for an IPv6 literal.
  const QByteArray authority = HostForUrl(target) + ':' + QByteArray::number(record.targetPort);
  QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  // Authentication is sent only when a user name is given; an empty password is still encoded as
  // "user:".
  if (!user.isEmpty())
    request += "Proxy-Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";
  request += "Proxy-Connection: Keep-Alive\r\n\r\n";
  qsizetype sent = 0;
  // send may accept only part of the request, so the loop continues from the first unsent byte.
  while (sent < request.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
    const ssize_t n = ::send(s, request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(s);
      *status = kConnectWaitFailed;
      return;
    }
    sent += n;
  }
  // Read the answer head only: peek, then take exactly up to the blank line, so nothing of the
  // tunnel that follows is eaten. The head is bounded; a proxy that never ends it is dropped.
  constexpr qsizetype kMaxHead = 16384;
  // Left uninitialized because only bytes that have been received are examined.
  QByteArray head(kMaxHead, Qt::Uninitialized);
  qsizetype have = 0;
  // The answer gets its own full time-out, counted from when the request went out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count());
    // A negative remaining time is clamped to 0, which WaitFor reports as a time-out.
    const int w = WaitFor(s, POLLIN, std::max(left, 0), cancel, nullptr);
    if (w != 1) {
      ::close(s);
      *status = w == -2 ? kConnectCancelled : (w == 0 ? kConnectTimeout : kConnectWaitFailed);
      return;
    }
    // Every peek starts at the first byte, so each pass sees the whole head received so far, not
    // just the new bytes.
    const ssize_t n = ::recv(s, head.data(), static_cast<size_t>(kMaxHead), MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(s);
      *status = kConnectWaitFailed;
      return;
    }
    // For "HTTP/1.1 200 Connection established\r\n\r\n", end is 35 and have becomes 39, which
    // includes the blank line.
    const qsizetype end = QByteArray::fromRawData(head.constData(), n).indexOf("\r\n\r\n");
    if (end >= 0) {
      have = end + 4;
      break;
    }
    // A full buffer without a blank line means the head is longer than 16384 bytes; status 0 is
    // what callers treat as a nonsense answer.
    if (n >= kMaxHead) {
      ::close(s);
      *status = 0;
      return;
    }
    if (n == have) {
      // Nothing new since the last peek: wait a moment for the rest of the head.
      ::usleep(10000);
    }
    // Here have only records the size of the last peek, so a peek that brought nothing new can be
    // detected.
    have = n;
  }
  qsizetype taken = 0;
  // Consumes exactly the head; the bytes after it stay queued for whoever uses the tunnel.
  while (taken < have) {
    const ssize_t n = ::recv(s, head.data() + taken, static_cast<size_t>(have - taken), 0);
    if (n < 0 && errno == EINTR) continue;
    // If the socket ends early, taken stays below have and a 200 answer is rejected below.
    if (n <= 0) break;
    taken += n;
  }
  // "HTTP/1.1 200 Connection established"
  const QByteArray statusLine = head.left(head.indexOf("\r\n"));
  const QList<QByteArray> parts = statusLine.split(' ');
  bool ok = false;
  // The code is the second space-separated field of a line that starts with HTTP/; any other line,
  // or a non-number in that field, gives 0.
  const int code = parts.size() >= 2 && statusLine.startsWith("HTTP/") ? parts.at(1).toInt(&ok) : 0;
  *status = ok ? code : 0;
  // Only a 200 with the whole head consumed hands the socket over; any other code is returned as
  // the status and the socket is closed.
  if (*status == 200 && taken == have) {
    *fd = s;
  } else {
    // A 200 whose head could not be fully consumed is turned into a failure code so it is not
    // taken as success.
    if (*status == 200) *status = kConnectWaitFailed;
    ::close(s);
  }
}

// Any mode other than 1 or 2 gives kBindNoInstance. For mode 1, tlsSupport() must return 0: -2
// maps to kBindMissingPart and any other nonzero value to kBindNoLibrary.
int BaseNet::Bind(int securityMode, BaseNet** out, QObject* parent) {
  *out = nullptr;
  if (securityMode != 1 && securityMode != 2) return kBindNoInstance;
  // Both modes need the socket layer; mode 1 needs TLS with certificate checks as well.
  const netmod::Api* api = netmod::Load();
  if (!api) return kBindNoLibrary;
  if (securityMode == 1) {
    const int tls = api->tlsSupport();
    if (tls != 0) return tls == -2 ? kBindMissingPart : kBindNoLibrary;
  }
  *out = new BaseNet(securityMode, api, parent);
  return kBindOk;
}

BaseNet::BaseNet(int mode, const netmod::Api* api, QObject* parent) : QObject(parent), m_mode(mode), m_api(api) {}

// Destruction disposes any adopted socket through Close.
BaseNet::~BaseNet() { Close(); }

// Resets the per-connection state first, so a reused instance starts each connection unready and
// with no earlier error.
int BaseNet::SetSocket(int fd, const QString& peerName) {
  Close();
  m_closing = false;
  m_ready = false;
  m_lastError = 0;
  m_lastDetail = 0;
  netmod::Socket* sock = m_api->newSocket(this);
  int error = 0;
  if (!sock->Adopt(fd, &error)) {  // the descriptor is closed then
    m_lastError = error;
    sock->Dispose();
    return -1;
  }
  m_socket = sock;
  netmod::SocketEvents events;
  // Each handler captures its own socket and compares it with m_socket, so events from a socket
  // that has been closed or replaced are ignored.
  events.readyRead = [this, sock] {
    // Data is reported only once the socket is ready, so in mode 1 nothing is signalled before the
    // handshake ends.
    if (sock == m_socket && m_ready) emit dataArrived();
  };
  events.failed = [this, sock] {
    if (sock == m_socket) OnError();
  };
  // Without TLS the socket is ready at once and no ready() signal is emitted; the caller must
  // check NeedsHandshake itself.
  if (m_mode != 1) {
    sock->SetEvents(std::move(events));
    m_ready = true;
    return 0;
  }
  events.refused = [this, sock](int firstError) {
    if (sock != m_socket) return;
    // Never ignored: the handshake fails and the attempt reports the refused certificate.
    m_lastError = kTlsCertificateRefused;
    m_lastDetail = firstError;
  };
  events.encrypted = [this, sock] {
    // The m_ready check keeps a second encrypted event from emitting ready() again.
    if (sock != m_socket || m_ready) return;
    m_handshakeTimer->stop();
    m_ready = true;
    emit ready(0);
    // A ready(0) handler may close or replace the socket, hence the second check. Data that came
    // with the handshake is reported here because readyRead was held back until now.
    if (sock == m_socket && sock->BytesAvailable() > 0) emit dataArrived();
  };
  sock->SetEvents(std::move(events));
  // The timer is created once per instance and reused by later connections.
  if (!m_handshakeTimer) {
    m_handshakeTimer = new QTimer(this);
    m_handshakeTimer->setSingleShot(true);
    connect(m_handshakeTimer, &QTimer::timeout, this, [this] {
      // A time-out that fires after the handshake has finished, or after the socket has closed,
      // does nothing.
      if (!m_socket || m_ready) return;
      m_lastError = kTlsHandshakeFailed;
      Close();
      emit ready(kTlsHandshakeFailed);
    });
  }
  // Without an answer from the server, the attempt ends with kTlsHandshakeFailed after
  // m_handshakeMs, which defaults to 30000.
  m_handshakeTimer->start(m_handshakeMs);
  sock->StartClientTls(m_caFile, peerName);
  return 0;
}

void BaseNet::OnError() {
  if (m_closing || !m_socket) return;
  // During the handshake an error that is already recorded, such as a refused certificate, is kept
  // rather than overwritten by the socket's generic error.
  if (m_lastError == 0 || m_ready) {
    m_lastError = m_socket->Error();
    m_lastDetail = 0;
  }
  if (!m_ready) {
    // Still in the handshake: the attempt fails.
    const int code = m_lastError == kTlsCertificateRefused ? kTlsCertificateRefused : kTlsHandshakeFailed;
    if (m_handshakeTimer) m_handshakeTimer->stop();
    Close();
    emit ready(code);
    return;
  }
  m_closing = true;  // one loss report per connection
  // 1001 is the only loss code this class emits.
  emit lost(1001);
}

// m_closing makes the object report closed as soon as a loss is reported or Close has run, even
// while the socket still says connected.
bool BaseNet::IsOpen() const { return m_socket && !m_closing && m_socket->IsConnected(); }

qintptr BaseNet::Handle() const { return m_socket ? m_socket->Descriptor() : -1; }

int BaseNet::Write(const QByteArray& bytes) {
  // A write fails before the TLS handshake completes, and a partial acceptance also counts as
  // failure.
  if (!IsOpen() || !m_ready) return -1;
  return m_socket->Write(bytes) == bytes.size() ? 0 : -1;
}

qint64 BaseNet::Read(char* buffer, qint64 max) { return m_socket ? m_socket->Read(buffer, max) : -1; }

qint64 BaseNet::BytesAvailable() const { return m_socket ? m_socket->BytesAvailable() : 0; }

bool BaseNet::Flush() {
  if (!IsOpen()) return false;
  return m_socket->Flush();
}

void BaseNet::Close() {
  // The timer is stopped even when there is no socket, so a pending time-out cannot fire after a
  // close.
  if (m_handshakeTimer) m_handshakeTimer->stop();
  if (!m_socket) return;
  // What was written before the close still goes out (an acknowledgement, the last keep-alive);
  // the abort below only drops what the system could not take at once.
  if (m_ready) Flush();
  // The fields are cleared before Dispose, so error events raised during disposal find no socket
  // and m_closing set.
  netmod::Socket* sock = m_socket;
  m_closing = true;
  m_socket = nullptr;
  m_ready = false;
  // Close may run inside one of the socket's own events: it goes from the event loop.
  sock->Dispose();
}

// Returns 1 while open and 0 otherwise; nothing is sent on the socket.
int BaseNet::RealSslReHandshake() { return IsOpen() ? 1 : 0; }

// The detail is the first certificate error after a refusal, and 0 otherwise.
int BaseNet::GetLastErrorNo(int* detail) const {
  if (detail) *detail = m_lastDetail;
  return m_lastError;
}

}  // namespace hv::net
