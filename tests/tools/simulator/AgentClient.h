#pragma once

#include "agent/channel/PacketBuffer.h"
#include "agent/channel/SessionProtocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A bare agent on the simulator's SessionServer: plain sockets, the login frame, then the
// payloads as they arrive. Nothing of the console's channel is involved beyond the shared
// frame and payload encoding.
class AgentClient {
 public:
  ~AgentClient() { Close(); }

  bool Login(int port, const QString& identity) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    hv::sserver::LoginFields f{identity, QStringLiteral("demo"), QStringLiteral("G001"), QStringLiteral("C001"),
                               QStringLiteral("http://127.0.0.1/AuthWeb/Logout4Session.aspx")};
    const QByteArray frame = hv::sserver::EncodeFrame(hv::sserver::MakeLoginPayload(f));
    if (::send(m_fd, frame.constData(), size_t(frame.size()), 0) != frame.size()) return false;
    int32_t command = 0;
    PacketBuffer(Next(5000)).ReadInt(command);
    return command == hv::sserver::kCmdLogin;
  }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  // The next payload (unmasked), or empty when none came within the time.
  QByteArray Next(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QByteArray payload;
    for (;;) {
      if (m_decoder.Next(payload) == hv::sserver::FrameDecoder::Result::Frame) return payload;
      const qint64 left = timeoutMs - clock.elapsed();
      pollfd p{m_fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return QByteArray();
      char buf[65536];
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return QByteArray();
      m_decoder.Feed(buf, n);
    }
  }
  // True when the server closed the connection within the time.
  bool Closed(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, timeoutMs) > 0 && ::recv(m_fd, &c, 1, MSG_PEEK) == 0;
  }

 private:
  int m_fd = -1;
  hv::sserver::FrameDecoder m_decoder;
};
