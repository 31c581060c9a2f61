#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The short alert on a new customer request: the WAV file that ships in Sounds/ of the program
// folder, played by the desktop's own player (pw-play, paplay or aplay, the first found). Nothing
// is looked up or loaded before the first Play, so the console's start costs nothing for it, and
// the player runs as its own process, started from a worker thread, so the GUI thread never
// waits for it. A flood of requests sounds once per kMinGapMs.
class CAlertSound {
 public:
  static constexpr int kMinGapMs = 2000;
  // Starts program with args; true when it started.
  using Runner = std::function<bool(const QString& program, const QStringList& args)>;

  CAlertSound();
  static QString DefaultFile();  // <program folder>/Sounds/notify.wav

  // Plays unless a sound started less than kMinGapMs before nowMs (a monotonic clock), the file
  // is missing or no player is installed (each logged once). True when a player was started.
  bool Play(qint64 nowMs);

  // Test seams: the file, the players to look for (names or paths), how a player is started
  // (called on the calling thread when set).
  void SetFileForTesting(const QString& file) { m_file = file; }
  void SetPlayersForTesting(const QStringList& players) { m_players = players; m_resolved = false; }
  void SetRunnerForTesting(Runner runner) { m_runner = std::move(runner); }

 private:
  bool Resolve();

  QString m_file;
  QStringList m_players;
  Runner m_runner;
  bool m_resolved = false;
  QString m_program;
  QStringList m_args;
  qint64 m_last = 0;
  bool m_played = false;
};
