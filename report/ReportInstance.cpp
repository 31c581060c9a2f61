/*
 * Keeps one report window per session guid. Acquire takes a named single-instance lock, and the
 * holder publishes its window handle to a file in the runtime folder. A later start reads that
 * file and asks the window over the message bus to come forward. Without a guid there is no lock
 * and no window file.
 */
#include "report/ReportInstance.h"

#include "platform/LogSink.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"
#include "report/ReportArgs.h"

#include <QFile>
#include <QSaveFile>

namespace hv::report {

namespace {
// The lock and the window file share this name: the class name followed by the guid key.
QString LockName(const QString& key) { return QLatin1String(kReportClass) + key; }
}  // namespace

ReportInstance::ReportInstance(const QString& guid)
    : m_key(GuidKey(guid)), m_lock(LockName(GuidKey(guid))) {
  const QString runtime = paths::RuntimeDir();
  if (!m_key.isEmpty() && !runtime.isEmpty())
    m_windowFile = runtime + QLatin1Char('/') + LockName(m_key) + QStringLiteral(".window");
}

bool ReportInstance::Acquire() {
  if (m_key.isEmpty()) return true;
  return m_lock.TryAcquire();
}

void ReportInstance::PublishWindow(WindowHandle window) {
  // Only the lock holder writes, so a second start cannot replace the first start's handle.
  if (m_windowFile.isEmpty() || !m_lock.IsHeld()) return;
  QSaveFile f(m_windowFile);
  if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::number(window)) < 0 || !f.commit()) {
    PlatformLog(3, QStringLiteral("HVReport: cannot write %1").arg(m_windowFile));
    return;
  }
  paths::MakePrivateFile(m_windowFile);
}

WindowHandle ReportInstance::RunningWindow() const {
  if (m_windowFile.isEmpty()) return 0;
  QFile f(m_windowFile);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  bool ok = false;
  // At most 16 bytes are read. Text that does not parse as an unsigned number, or the value 0,
  // means there is no window.
  const WindowHandle h = f.read(16).trimmed().toUInt(&ok);
  if (!ok || h == 0) return 0;
  // Only a live report window: a stale number may by now belong to another program's window.
  if (!FindWindows(QLatin1String(kReportClass), QString()).contains(h)) return 0;
  return h;
}

bool ReportInstance::BringForward(int topMost) const {
  const WindowHandle h = RunningWindow();
  if (!h) {
    PlatformLog(1, QStringLiteral("HVReport: a report for this session is starting or closing; no window to bring forward"));
    return false;
  }
  const BusSendResult alive = SendBusMessage(h, 0, RegisterWindowMessage(QLatin1String(RM_APPLICATION_ALIVED)), 0, 0,
                                             kBusAliveTimeoutMs);
  // An undelivered message or a zero answer means the window is not alive. The result of the
  // foreground message is not checked.
  if (!alive.delivered || alive.result == 0) return false;
  SendBusMessage(h, 0, RegisterWindowMessage(QLatin1String(RM_APPLICATION_FOREGROUND)), quint64(topMost), 0,
                 kBusCloseTimeoutMs);
  return true;
}

}  // namespace hv::report
