// The viewers this console started, by GUID: a reconnect may force-end an old viewer, and only a
// process that is provably ours may be ended. A window's process is whatever its peer says on
// this platform, so the process ID is kept at launch, with the program it ran and its start
// time; a process ID that was reused since, or now runs another program, is never touched.
#include "agent/control/MainControl.h"

#include "agent/log/DeveloperLog.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// Bounds the map: a console that runs for weeks starts many viewers; the oldest entries go.
constexpr int kMaxViewerProcesses = 256;

QString ProcPath(qint64 pid, const char* leaf) { return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(leaf)); }

// The program file the process runs now; empty when it has ended or is a zombie.
QString RunningProgram(qint64 pid) {
  if (pid <= 0) return QString();
  char buf[4096];
  const QByteArray link = QFile::encodeName(ProcPath(pid, "exe"));
  const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
  if (n <= 0) return QString();
  return QFile::decodeName(QByteArray(buf, int(n)));
}

// Field 3 (state) and 22 (start time in clock ticks) of /proc/<pid>/stat; false when gone.
bool ReadStat(qint64 pid, char* state, quint64* startTicks) {
  QFile f(ProcPath(pid, "stat"));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = f.read(4096);
  const qsizetype close = line.lastIndexOf(')');  // the name may hold spaces and parentheses
  if (close < 0) return false;
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  if (fields.size() < 20) return false;
  *state = fields[0].isEmpty() ? '?' : fields[0][0];
  bool ok = false;
  *startTicks = fields[19].toULongLong(&ok);
  return ok;
}

}  // namespace

void CMainControl::RememberViewerProcess(const QString& guid, qint64 pid, const QString& program) {
  if (guid.isEmpty() || pid <= 0) return;
  ViewerProcess p;
  p.pid = pid;
  p.program = program.isEmpty() ? RunningProgram(pid) : QFileInfo(program).canonicalFilePath();
  char state = 0;
  if (p.program.isEmpty() || !ReadStat(pid, &state, &p.startTicks)) {
    HVLOG(1, "RememberViewerProcess : viewer %s (pid %lld) already ended", qUtf8Printable(guid), pid);
    return;
  }
  std::lock_guard lock(m_viewerProcessLock);
  if (m_viewerProcesses.size() >= kMaxViewerProcesses && !m_viewerProcesses.contains(guid.toUpper())) {
    // Drop entries whose process has ended first; then any.
    for (auto it = m_viewerProcesses.begin(); it != m_viewerProcesses.end();) {
      if (RunningProgram(it->pid).isEmpty())
        it = m_viewerProcesses.erase(it);
      else
        ++it;
    }
    if (m_viewerProcesses.size() >= kMaxViewerProcesses) m_viewerProcesses.erase(m_viewerProcesses.begin());
  }
  m_viewerProcesses.insert(guid.toUpper(), p);
}

qint64 CMainControl::OwnViewerProcess(const QString& guid) const {
  ViewerProcess p;
  {
    std::lock_guard lock(m_viewerProcessLock);
    const auto it = m_viewerProcesses.constFind(guid.toUpper());
    if (it == m_viewerProcesses.cend()) return 0;
    p = *it;
  }
  char state = 0;
  quint64 ticks = 0;
  if (!ReadStat(p.pid, &state, &ticks) || state == 'Z' || state == 'X') return 0;
  if (ticks != p.startTicks) return 0;  // the ID belongs to another process now
  if (RunningProgram(p.pid) != p.program) return 0;
  return p.pid;
}

void CMainControl::ForgetViewerProcess(const QString& guid) {
  std::lock_guard lock(m_viewerProcessLock);
  m_viewerProcesses.remove(guid.toUpper());
}
