/*
 * The constructor binds and listens, then starts one thread that polls the listening socket every
 * 50 ms and serves each accepted connection to the end before taking the next. Queue and Requests
 * run on the test thread and share the two lists with the server thread under one mutex. Each
 * connection consumes the first queued reply, so replies are handed out in the order the requests
 * arrive.
 */
#pragma once

// A one-thread HTTP/1.1 server on a free loopback port that answers each request with the next
// queued reply and records what it was sent. For the web client's own tests: no simulator, so
// a test can hand out exactly the answer it needs (cut, empty, huge, not JSON).
#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CannedHttpServer {
 public:
  struct Reply {
    int status = 200;
    QByteArray body;
    bool hangUp = false;  // close the connection without any answer
    QByteArray contentType = "text/plain; charset=utf-8";
  };
  struct Request {
    QByteArray head;  // request line and headers
    QByteArray body;
  };

  // Port 0 lets the kernel pick a port, which getsockname reads back. If bind or listen fails, no
  // thread starts and Port stays 0.
  explicit CannedHttpServer(const char* address = "127.0.0.1") {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  // The thread notices m_stop within one 50 ms poll, or once the connection it is serving ends,
  // which can take up to 5 s per read wait.
  ~CannedHttpServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_fd);
  }
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  int Port() const { return m_port; }
  void Queue(const Reply& r) {
    std::lock_guard<std::mutex> g(m_lock);
    m_replies.append(r);
  }
  // Shorthand for a 200 reply with the default text content type.
  void Queue(const QByteArray& body) { Queue(Reply{200, body}); }
  QList<Request> Requests() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
  }

 private:
  void Run() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(m_fd, nullptr, nullptr);
      if (c < 0) continue;
      Serve(c);
      ::close(c);
    }
  }
  // Reads until the head is complete and the body has reached Content-Length; with no such header
  // the body is taken as empty. For example, a blank line found at index 100 with Content-Length
  // 10 stops once 114 bytes are in. Five seconds of silence drop the connection without recording
  // anything.
  void Serve(int c) {
    QByteArray in;
    qsizetype headEnd = -1;
    qsizetype want = -1;
    char buf[65536];
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, n);
      if (headEnd < 0) {
        headEnd = in.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
          want = 0;
          for (const QByteArray& line : in.left(headEnd).split('\n'))
            if (line.toLower().startsWith("content-length:")) want = line.mid(15).trimmed().toLongLong();
        }
      }
      if (headEnd >= 0 && in.size() - headEnd - 4 >= want) break;
    }
    Reply r;
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_requests.append({in.left(headEnd), in.mid(headEnd + 4)});
      // With nothing queued, a default Reply answers: status 200 with an empty body.
      if (!m_replies.isEmpty()) r = m_replies.takeFirst();
    }
    // hangUp closes without answering, but the request has already been recorded.
    if (r.hangUp) return;
    // The length is exact and the connection is closed after each reply; the reason phrase is
    // always X.
    const QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: " + r.contentType +
                           "\r\nContent-Length: " + QByteArray::number(r.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + r.body;
    qsizetype sent = 0;
    while (sent < out.size()) {
      // MSG_NOSIGNAL stops a peer that has gone away from raising SIGPIPE; any failed send ends
      // the reply.
      const ssize_t n = ::send(c, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
  }

  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  mutable std::mutex m_lock;
  QList<Reply> m_replies;
  QList<Request> m_requests;
};
