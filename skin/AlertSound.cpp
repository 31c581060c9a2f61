/*
 * Finds the sound file and a player program once, on the first Play. After that, each allowed
 * alert starts the player detached from a pool thread, or through the test runner when one is set.
 * Resolve caches its outcome, failure included, and Play spaces alerts by kMinGapMs from the last
 * one started.
 */
#include "skin/AlertSound.h"

#include "platform/LogSink.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>

CAlertSound::CAlertSound()
    : m_players({QStringLiteral("pw-play"), QStringLiteral("paplay"), QStringLiteral("aplay")}) {}

QString CAlertSound::DefaultFile() { return hv::paths::ProgramDir() + QStringLiteral("/Sounds/notify.wav"); }

bool CAlertSound::Resolve() {
  // A failure is never retried, so a missing file or player is logged only once;
  // SetPlayersForTesting clears the flag.
  if (m_resolved) return !m_program.isEmpty();
  m_resolved = true;
  m_program.clear();
  if (m_file.isEmpty()) m_file = DefaultFile();
  if (!QFileInfo(m_file).isFile()) {
    hv::PlatformLog(3, QStringLiteral("CAlertSound : no sound file %1").arg(m_file));
    return false;
  }
  for (const QString& player : m_players) {
    // A bare name is searched on PATH; an absolute path is used only when it is executable.
    const QString path = QFileInfo(player).isAbsolute() ? (QFileInfo(player).isExecutable() ? player : QString())
                                                        : QStandardPaths::findExecutable(player);
    if (path.isEmpty()) continue;
    m_program = path;
    const QString name = QFileInfo(path).fileName();
    m_args = name == QLatin1String("aplay") ? QStringList{QStringLiteral("-q"), m_file} : QStringList{m_file};
    hv::PlatformLog(0, QStringLiteral("CAlertSound : playing with %1").arg(path));
    return true;
  }
  hv::PlatformLog(3, QStringLiteral("CAlertSound : no sound player found (%1)").arg(m_players.join(u' ')));
  return false;
}

bool CAlertSound::Play(qint64 nowMs) {
  // The first call always passes. Example: after a sound at 10000, a call at 11500 is refused and
  // one at 12000 plays.
  if (m_played && nowMs - m_last < kMinGapMs) return false;
  if (!Resolve()) return false;
  m_played = true;
  m_last = nowMs;
  if (m_runner) return m_runner(m_program, m_args);
  const QString program = m_program;
  const QStringList args = m_args;
  // Copies are captured so the worker never touches this object; true means the start was queued,
  // not that the player started.
  QThreadPool::globalInstance()->start([program, args] {
    if (!QProcess::startDetached(program, args))
      hv::PlatformLog(3, QStringLiteral("CAlertSound : %1 did not start").arg(program));
  });
  return true;
}
