/*
 * Sends the report tool's form posts. ReadProxySettings reads the shared proxy setting.
 * PendingPost starts a POST at once and reads the answer as it arrives, capped at kMaxAnswerBytes.
 * Wait blocks in a local event loop until the reply finishes and turns it into a PostResult.
 * PostForm starts a post and waits for it in one call.
 */
#include "report/ReportNet.h"

#include "common/RegistryEx.h"
#include "common/ServerRecord.h"
#include "platform/LogSink.h"
#include "report/ReportData.h"

#include <QCoreApplication>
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
  // A missing value reads as 0, meaning no proxy, and only bit 0 of ProxyType turns the proxy on.
  // A failed binary read leaves the record at its defaults.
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

PendingPost::PendingPost(QNetworkAccessManager& net, const QString& url, const QString& body,
                         const ProxySettings& proxy, int timeoutMs)
    : m_timeoutMs(timeoutMs) {
  const QUrl u(url);
  if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https"))) {
    m_result.error = QStringLiteral("not an http(s) address: \"%1\"").arg(url.left(200));
    return;
  }
  m_path = u.path();
  // The proxy is set on the caller's manager, so it applies to later requests through that manager
  // too. An empty host or an out-of-range port means no proxy.
  if (proxy.use && !proxy.host.isEmpty() && proxy.port > 0 && proxy.port < 65536)
    net.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host, quint16(proxy.port), proxy.user, proxy.password));
  else
    net.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  QNetworkRequest req(u);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
  req.setTransferTimeout(timeoutMs);
  m_reply = net.post(req, body.toUtf8());
  // The manager starts the request at the next turn of the event loop; the caller usually has
  // other work before it waits, so start it now and let it travel meanwhile.
  QCoreApplication::sendPostedEvents(m_reply, QEvent::MetaCall);
  // Never hold more than the largest answer we read: a longer one is cut off here, also while
  // the caller is busy elsewhere.
  QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, [this] { Take(); });
}

PendingPost::~PendingPost() {
  if (m_reply) {
    // Disconnecting first keeps readyRead from calling Take on this object during the abort and
    // after it is gone.
    m_reply->disconnect();
    m_reply->abort();
    m_reply->deleteLater();
  }
}

void PendingPost::Take() {
  if (!m_reply || m_tooLong) return;
  // Reads at most one byte beyond the limit; that extra byte is how an overlong answer is
  // detected. Example: with 4194300 bytes held, up to 5 more are read. If all 5 arrive, 4194305
  // exceeds 4194304 and the reply is aborted.
  m_result.body += m_reply->read(kMaxAnswerBytes + 1 - m_result.body.size());
  if (m_result.body.size() > kMaxAnswerBytes) {
    m_tooLong = true;
    m_reply->abort();
  }
}

PostResult PendingPost::Wait() {
  if (!m_reply) return m_result;
  QNetworkReply* reply = m_reply;
  if (!reply->isFinished()) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    // The guard aborts one second after the transfer timeout, which ends the loop through finished
    // even if the transfer timeout never fires.
    QObject::connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
    guard.start(m_timeoutMs + 1000);
    // User input is held back while waiting, so the form cannot be used during the post.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  Take();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A cut answer still counts as success when the status was 200; the error left by the abort in
  // Take is not reported.
  if (m_tooLong) {
    PlatformLog(3, QStringLiteral("HVReport: the answer of %1 is longer than %2 bytes; it is cut").arg(m_path).arg(kMaxAnswerBytes));
    m_result.body.truncate(kMaxAnswerBytes);
    m_result.ok = status == 200;
  } else if (reply->error() != QNetworkReply::NoError) {
    m_result.error = reply->errorString();
  } else if (status != 200) {
    m_result.error = QStringLiteral("HTTP status %1").arg(status);
  } else {
    m_result.ok = true;
  }
  reply->disconnect();
  reply->deleteLater();
  // Clearing m_reply makes the destructor do nothing and makes a second Wait return the same
  // result.
  m_reply = nullptr;
  return m_result;
}

PostResult PostForm(QNetworkAccessManager& net, const QString& url, const QString& body, const ProxySettings& proxy,
                    int timeoutMs) {
  PendingPost post(net, url, body, proxy, timeoutMs);
  return post.Wait();
}

}  // namespace hv::report
