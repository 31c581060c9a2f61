#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A raw client of the console's CRM pipe: sends any bytes as one message, well-formed or not,
// and reads one answer. The driver's --raw mode and the tests use it.
namespace hv::crmdriver {

class RawClient {
 public:
  RawClient() = default;
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connect(const QString& path);
  bool Send(const QByteArray& message);
  enum class Outcome { Answer, Closed, Timeout };
  // One message (an empty one counts) within timeoutMs.
  Outcome Receive(QByteArray* answer, int timeoutMs);
  void Close();
  int Fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

}  // namespace hv::crmdriver
