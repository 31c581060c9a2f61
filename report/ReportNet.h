#pragma once

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;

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

}  // namespace hv::report
