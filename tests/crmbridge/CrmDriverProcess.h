#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace hv::test {

// The driver program in --stdin mode (built as HV_CRMDRIVER_PATH): one call a line, one result a
// line. Its settings tree is the one in configDir. Send() and Read() split a call that blocks.
class CrmDriverProcess {
 public:
  CrmDriverProcess(const QString& configDir, int readTimeoutMs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HV_CONFIG_DIR"), configDir);
    env.insert(QStringLiteral("HV_CRM_READ_TIMEOUT_MS"), QString::number(readTimeoutMs));
    m_proc.setProcessEnvironment(env);
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.start(QStringLiteral(HV_CRMDRIVER_PATH), {QStringLiteral("--stdin")});
    m_proc.waitForStarted();
  }
  ~CrmDriverProcess() {
    m_proc.closeWriteChannel();
    if (!m_proc.waitForFinished(5000)) m_proc.kill();
    m_proc.waitForFinished(1000);
  }
  // One field of a call: a literal or a text.
  struct Field {
    QString text;
    Field(const char* s) : text(QString::fromUtf8(s)) {}  // NOLINT: literals read naturally in tests
    Field(const QString& s) : text(s) {}                  // NOLINT
  };
  QString Call(std::initializer_list<Field> fields) {
    Send(fields);
    return Read();
  }
  void Send(std::initializer_list<Field> fields) {
    QStringList parts;
    for (const Field& f : fields) parts << f.text;
    m_proc.write((parts.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
  }
  QString Read(int timeoutMs = 15000) {
    while (!m_proc.canReadLine()) {
      if (!m_proc.waitForReadyRead(timeoutMs)) return QStringLiteral("<no answer>");
    }
    return QString::fromUtf8(m_proc.readLine()).chopped(1);
  }

 private:
  QProcess m_proc;
};

}  // namespace hv::test
