// libhvnet.so: the part of the programs that uses Qt Network, opened at its first use
// (NetModule.h). Built a second time into hv_net_builtin for the test programs, which hand the
// same table over before main instead of opening the file.
#include "platform/net/NetModule.h"

#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <unistd.h>

namespace {

using hv::netmod::Api;
using hv::netmod::SocketEvents;
using hv::netmod::SystemProxy;

class QtSocket final : public QObject, public hv::netmod::Socket {
 public:
  explicit QtSocket(QObject* parent) : QObject(parent), m_socket(new QSslSocket(this)) {}

  bool Adopt(int fd, int* error) override {
    if (m_socket->setSocketDescriptor(fd)) return true;
    ::close(fd);
    if (error) *error = static_cast<int>(m_socket->error());
    return false;
  }

  void SetEvents(SocketEvents events) override {
    m_events = std::move(events);
    // Each event is checked against m_disposed: a handler may dispose of the socket, and the
    // handler being run must stay alive until it returns, so m_events is never cleared.
    connect(m_socket, &QSslSocket::readyRead, this, [this] { Report(m_events.readyRead); });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this] { Report(m_events.failed); });
    connect(m_socket, &QSslSocket::disconnected, this, [this] { Report(m_events.failed); });
    connect(m_socket, &QSslSocket::encrypted, this, [this] { Report(m_events.encrypted); });
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
      if (!m_disposed && m_events.refused) m_events.refused(errors.isEmpty() ? 0 : static_cast<int>(errors.first().error()));
    });
  }

  void StartClientTls(const QString& caFile, const QString& peerName) override {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    if (!caFile.isEmpty()) {
      QList<QSslCertificate> cas = conf.caCertificates();
      cas += QSslCertificate::fromPath(caFile, QSsl::Pem);
      conf.setCaCertificates(cas);
    }
    m_socket->setSslConfiguration(conf);
    m_socket->setPeerVerifyName(peerName);
    m_socket->startClientEncryption();
  }

  bool IsConnected() const override { return m_socket->state() == QAbstractSocket::ConnectedState; }
  qintptr Descriptor() const override { return m_socket->socketDescriptor(); }
  int Error() const override { return static_cast<int>(m_socket->error()); }
  qint64 Write(const QByteArray& bytes) override { return m_socket->write(bytes); }
  qint64 Read(char* buffer, qint64 max) override { return m_socket->read(buffer, max); }
  qint64 BytesAvailable() const override { return m_socket->bytesAvailable(); }

  bool Flush() override {
    m_socket->flush();
    return m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0;
  }

  void Dispose() override {
    if (m_disposed) return;
    m_disposed = true;
    m_socket->disconnect(this);
    m_socket->abort();
    deleteLater();
  }

 private:
  void Report(const std::function<void()>& event) {
    if (!m_disposed && event) event();
  }

  QSslSocket* m_socket;
  SocketEvents m_events;
  bool m_disposed = false;
};

int TlsSupport() {
  if (!QSslSocket::supportsSsl()) return -1;
  if (!QSslSocket::isFeatureSupported(QSsl::SupportedFeature::CertificateVerification)) return -2;
  return 0;
}

hv::netmod::Socket* NewSocket(QObject* parent) { return new QtSocket(parent); }

bool FindSystemProxy(const QString& url, SystemProxy* out) {
  // The platform's own proxy configuration (environment, desktop settings, a PAC script where
  // Qt is built with libproxy) answers; only an HTTP proxy can carry our posts and the tunnel.
  const QList<QNetworkProxy> found = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(url)));
  for (const QNetworkProxy& p : found) {
    if (p.type() != QNetworkProxy::HttpProxy || p.hostName().isEmpty()) continue;
    out->host = p.hostName();
    out->port = p.port();
    out->user = p.user();
    out->password = p.password();
    return true;
  }
  return false;
}

bool FirstInterface(QString* address, QString* hardware) {
  const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& nif : all) {
    const auto flags = nif.flags();
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& e : nif.addressEntries()) {
      if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) {
        *address = e.ip().toString();
        *hardware = nif.hardwareAddress();
        return true;
      }
    }
  }
  return false;
}

constexpr Api kApi{hv::netmod::kApiVersion, &TlsSupport, &NewSocket, &FindSystemProxy, &FirstInterface};

}  // namespace

#ifdef HV_NET_BUILTIN
namespace {
// Before main: a test program never opens the file.
[[maybe_unused]] const bool g_handedOver = (hv::netmod::UseBuiltIn(&kApi), true);
}  // namespace
#else
extern "C" __attribute__((visibility("default"))) const Api* hv_net_api() { return &kApi; }
#endif
