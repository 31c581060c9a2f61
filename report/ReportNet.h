#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// The report tool's two form posts (report data and save): UTF-8 form bodies, a 15 s time-out,
// the proxy of the console's settings when its use is switched on. Synchronous for the caller;
// events keep running meanwhile.
namespace hv::report {

struct ProxySettings {
  bool use = false;
  QString host;
  int port = 0;
  QString user;
  QString password;
};

// "Proxy" and "ProxyType" of the console's settings tree (bit 0 of ProxyType: use the proxy).
ProxySettings ReadProxySettings();

struct PostResult {
  bool ok = false;  // an HTTP 200 answer arrived whole
  QByteArray body;
  QString error;  // why not, for the log
};

inline constexpr int kPostTimeoutMs = 15000;

PostResult PostForm(QNetworkAccessManager& net, const QString& url, const QString& body, const ProxySettings& proxy,
                    int timeoutMs = kPostTimeoutMs);

// A post that runs while the caller does other work: the request goes out at construction (the
// network manager's own thread carries it), Wait() collects the answer. The report data fetch
// starts this way before the window is built, so the round trip costs the start almost nothing.
class PendingPost {
 public:
  PendingPost(QNetworkAccessManager& net, const QString& url, const QString& body, const ProxySettings& proxy,
              int timeoutMs = kPostTimeoutMs);
  ~PendingPost();
  PendingPost(const PendingPost&) = delete;
  PendingPost& operator=(const PendingPost&) = delete;
  // Waits (events keep running) until the answer is whole, failed, or the time-out passed.
  // Call once.
  PostResult Wait();

 private:
  void Take();  // reads what has arrived, at most the largest answer we keep

  QPointer<QNetworkReply> m_reply;
  PostResult m_result;
  QString m_path;
  int m_timeoutMs;
  bool m_tooLong = false;
};

}  // namespace hv::report
