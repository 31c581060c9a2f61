#pragma once

// A test viewer or test chat started on the console's bus (the test's HV_RUNTIME_DIR, set by
// Console::Start) and driven over its control socket; what it received is read from its record.
// It ends with the object, and by itself after 90 s should a test binary die first.

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace e2e {

class Peer {
 public:
  Peer(const QString& program, QStringList args, const QString& record) : m_record(record) {
    m_controlPath = record + QStringLiteral(".sock");
    args << QStringLiteral("--hv-record") << record << QStringLiteral("--hv-lifetime") << QStringLiteral("90")
         << QStringLiteral("--hv-control") << m_controlPath;
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.start(program, args);
    QByteArray out;
    for (int i = 0; i < 100 && !out.contains("READY"); ++i) {
      m_proc.waitForReadyRead(100);
      out += m_proc.readAllStandardOutput();
    }
    m_ready = out.contains("READY");
  }
  ~Peer() { Kill(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Ready() const { return m_ready; }
  bool WaitExit(int ms) { return m_proc.state() == QProcess::NotRunning || m_proc.waitForFinished(ms); }
  int ExitCode() const { return m_proc.exitCode(); }
  void Kill() {
    if (m_proc.state() == QProcess::NotRunning) return;
    m_proc.kill();
    m_proc.waitForFinished(3000);
  }
  // One command over the peer's control socket; its one-line answer (a flooded peer may be slow).
  QString Command(const QByteArray& line, int timeoutMs = 15000) {
    if (m_control.state() != QLocalSocket::ConnectedState) {
      m_control.connectToServer(m_controlPath);
      if (!m_control.waitForConnected(3000)) return QStringLiteral("(no control socket)");
    }
    m_control.write(line + '\n');
    m_control.flush();
    QDeadlineTimer deadline(timeoutMs);
    while (!m_control.canReadLine() && !deadline.hasExpired()) m_control.waitForReadyRead(20);
    return QString::fromUtf8(m_control.readLine()).trimmed();
  }
  QString Record() const {
    QFile f(m_record);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Record lines holding every one of these parts.
  int CountRecord(const QStringList& parts) const {
    int n = 0;
    for (const QString& line : Record().split(QLatin1Char('\n'))) {
      bool all = !line.isEmpty();
      for (const QString& part : parts) all = all && line.contains(part);
      n += all ? 1 : 0;
    }
    return n;
  }
  // Alive probes the peer has answered so far: proof that the console still lists it.
  int ProbesAnswered() const {
    return CountRecord({QStringLiteral("\"name\":\"RM_APPLICATION_ALIVED\""), QStringLiteral("\"answer\":1")});
  }
  // Whether the peer recorded a copy-data message with this identifier coming in.
  bool Received(int id) const {
    return CountRecord({QStringLiteral("\"dir\":\"in\""), QStringLiteral("\"type\":\"copydata\""),
                        QStringLiteral("\"id\":%1,").arg(id)}) > 0;
  }

 private:
  QProcess m_proc;
  QString m_record;
  QString m_controlPath;
  QLocalSocket m_control;
  bool m_ready = false;
};

}  // namespace e2e
