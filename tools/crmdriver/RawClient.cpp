/*
 * Holds one Unix-domain SOCK_SEQPACKET connection in m_fd, which is -1 while none is open. Connect
 * drops any earlier socket first, Send succeeds only when the whole message went out in one call,
 * and Receive polls for one message up to timeoutMs, then reads it without blocking.
 */
#include "tools/crmdriver/RawClient.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hv::crmdriver {

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool RawClient::Connect(const QString& path) {
  Close();
  const QByteArray p = QFile::encodeName(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path that fills sun_path would leave no terminating zero in the zeroed address, so it is
  // refused.
  if (p.size() >= qsizetype(sizeof(addr.sun_path))) return false;
  memcpy(addr.sun_path, p.constData(), size_t(p.size()));
  m_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    Close();
    return false;
  }
  return true;
}

bool RawClient::Send(const QByteArray& message) {
  return m_fd >= 0 && send(m_fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) == ssize_t(message.size());
}

RawClient::Outcome RawClient::Receive(QByteArray* answer, int timeoutMs) {
  if (m_fd < 0) return Outcome::Closed;
  pollfd p{m_fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return Outcome::Timeout;
  QByteArray buffer(65536, '\0');
  const ssize_t n = recv(m_fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
  if (n < 0) return Outcome::Closed;
  // Zero bytes is either an empty message or the peer hanging up; the zero-timeout poll for
  // POLLRDHUP tells them apart.
  if (n == 0) {
    pollfd h{m_fd, POLLRDHUP, 0};
    if (poll(&h, 1, 0) > 0 && (h.revents & (POLLHUP | POLLRDHUP | POLLERR))) return Outcome::Closed;
  }
  buffer.truncate(n);
  if (answer) *answer = buffer;
  return Outcome::Answer;
}

}  // namespace hv::crmdriver
