// libcurl is opened by the web client at its first transfer: a process that links the web layer
// but has sent nothing maps no libcurl (nor its TLS stack), and the first post still works.
#include "agent/web/HttpClient.h"

#include <QFile>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

bool Mapped(const char* name) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  return maps.readAll().contains(name);
}

// One HTTP exchange on a free loopback port: reads the request head and body, answers "hello".
class OneShotServer {
 public:
  OneShotServer() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(m_fd, 1) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~OneShotServer() {
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
  }
  int Port() const { return m_port; }
  std::string Request() {
    if (m_thread.joinable()) m_thread.join();
    return m_request;
  }

 private:
  void Serve() {
    const int c = accept(m_fd, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    for (;;) {
      const auto head = m_request.find("\r\n\r\n");
      if (head != std::string::npos) {
        const auto at = m_request.find("Content-Length: ");
        const size_t body = at == std::string::npos ? 0 : std::stoul(m_request.substr(at + 16));
        if (m_request.size() >= head + 4 + body) break;
      }
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      m_request.append(buf, size_t(n));
    }
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    (void)!write(c, answer, sizeof answer - 1);
    close(c);
  }

  int m_fd = -1;
  int m_port = 0;
  std::thread m_thread;
  std::string m_request;
};

TEST(CurlLoading, LibcurlIsOpenedAtTheFirstTransferNotBefore) {
  // This binary holds this one test, so nothing has transferred yet.
  EXPECT_FALSE(Mapped("libcurl")) << "libcurl is mapped at process start";
  HttpClient client;
  client.Settings().proxyType = 0;
  EXPECT_FALSE(Mapped("libcurl")) << "constructing the web client must not load libcurl";

  OneShotServer server;
  ASSERT_GT(server.Port(), 0);
  QString answer;
  const HttpClient::PostResult r =
      client.Post(QStringLiteral("http://127.0.0.1:%1/Auth.aspx").arg(server.Port()), QStringLiteral("a=1&b=2"), answer);
  EXPECT_TRUE(r.ok) << r.errorText.toStdString();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(answer, QStringLiteral("hello"));
  const std::string request = server.Request();
  EXPECT_EQ(request.rfind("POST /Auth.aspx HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("\r\n\r\na=1&b=2"), std::string::npos) << request;
  EXPECT_TRUE(Mapped("libcurl"));
}

}  // namespace
