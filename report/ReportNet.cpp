#include "report/ReportNet.h"

#include "common/RegistryEx.h"
#include "common/ServerRecord.h"
#include "platform/LogSink.h"
#include "report/ReportData.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace hv::report {

ProxySettings ReadProxySettings() {
  CRegistryBase reg;
  ProxySettings p;
  uint32_t type = 0;
  reg.ReadCommonDWORD(QStringLiteral("ProxyType"), type, 0);
  ServerRecord rec;
  QByteArray block(ServerRecord::kSize, '\0');
  if (reg.ReadCommonBinary(QStringLiteral("Proxy"), block.data(), ServerRecord::kSize)) rec.FromBytes(block);
  p.use = (type & 0x1) != 0;
  p.host = rec.Host();
  p.port = rec.port;
  p.user = rec.User();
  p.password = rec.Password();
  return p;
}

PostResult PostForm(QNetworkAccessManager& net, const QString& url, const QString& body, const ProxySettings& proxy,
                    int timeoutMs) {
  PostResult r;
  const QUrl u(url);
  if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https"))) {
    r.error = QStringLiteral("not an http(s) address: \"%1\"").arg(url.left(200));
    return r;
  }
  if (proxy.use && !proxy.host.isEmpty() && proxy.port > 0 && proxy.port < 65536)
    net.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host, quint16(proxy.port), proxy.user, proxy.password));
  else
    net.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  QNetworkRequest req(u);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
  req.setTransferTimeout(timeoutMs);
  QNetworkReply* reply = net.post(req, body.toUtf8());
  QEventLoop loop;
  bool tooLong = false;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Never hold more than the largest answer we read: a longer one is cut off here.
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    r.body += reply->read(kMaxAnswerBytes + 1 - r.body.size());
    if (r.body.size() > kMaxAnswerBytes) {
      tooLong = true;
      reply->abort();
    }
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
  guard.start(timeoutMs + 1000);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!tooLong) r.body += reply->read(kMaxAnswerBytes + 1 - r.body.size());
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (tooLong) {
    PlatformLog(3, QStringLiteral("HVReport: the answer of %1 is longer than %2 bytes; it is cut").arg(u.path()).arg(kMaxAnswerBytes));
    r.body.truncate(kMaxAnswerBytes);
    r.ok = status == 200;
  } else if (reply->error() != QNetworkReply::NoError) {
    r.error = reply->errorString();
  } else if (status != 200) {
    r.error = QStringLiteral("HTTP status %1").arg(status);
  } else {
    r.ok = true;
  }
  reply->deleteLater();
  return r;
}

}  // namespace hv::report
