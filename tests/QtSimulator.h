/*
 * Starts the simulator and keeps the HTTP port it reports, which Configure then posts its JSON to
 * on 127.0.0.1. A test makes one instance, reads HttpPort and may call Configure before its own
 * requests; the destructor ends the process.
 */
#pragma once
// hvsim on free ports for the tests that talk to it through Qt only (no libcurl): started with
// a two-minute lifetime and ended through its stdin lifeline. HV_SIM_PATH names the program.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QUrl>

namespace hvtest {

class QtSimulator {
 public:
  QtSimulator() {
    m_proc.setStandardErrorFile(QProcess::nullDevice());
    m_proc.start(QStringLiteral(HV_SIM_PATH),
                 {QStringLiteral("--exit-on-stdin-eof"), QStringLiteral("--lifetime"), QStringLiteral("120")});
    if (!m_proc.waitForStarted(5000)) return;
    QByteArray line;
    // Waits at most about ten seconds (100 tries of 100 ms) for the first whole line, adding
    // partial reads as they come.
    for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
      m_proc.waitForReadyRead(100);
      line += m_proc.readAllStandardOutput();
    }
    // A missing line, non-JSON text or no "http" member gives 0, so HttpPort returns 0;
    // {"http":40123} gives 40123.
    m_http = QJsonDocument::fromJson(line.trimmed()).object().value(QStringLiteral("http")).toInt();
  }
  ~QtSimulator() {
    // Closing stdin ends the simulator through --exit-on-stdin-eof; kill is used only if it has
    // not ended within three seconds.
    m_proc.closeWriteChannel();
    if (!m_proc.waitForFinished(3000)) {
      m_proc.kill();
      m_proc.waitForFinished(3000);
    }
  }
  QtSimulator(const QtSimulator&) = delete;
  QtSimulator& operator=(const QtSimulator&) = delete;

  int HttpPort() const { return m_http; }
  bool Configure(const QJsonObject& config) {
    QNetworkAccessManager net;
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/_sim/config").arg(m_http)));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = net.post(req, QJsonDocument(config).toJson());
    // The spy's wait runs an event loop so the reply can finish; a timeout counts as failure.
    QSignalSpy done(reply, &QNetworkReply::finished);
    const bool ok = done.wait(5000) && reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok;
  }

 private:
  QProcess m_proc;
  int m_http = 0;
};

}  // namespace hvtest
