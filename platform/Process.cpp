#include "platform/Process.h"

#include "platform/LogSink.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hv {
namespace {

QString Opener() {
  const QString env = QString::fromLocal8Bit(qgetenv("HV_OPENER"));
  return env.isEmpty() ? QStringLiteral("xdg-open") : env;
}

}  // namespace

bool StartDetached(const QString& program, const QStringList& arguments,
                   const QString& workingDir, qint64* pid) {
  if (pid) *pid = 0;
  // Started with posix_spawn (vfork semantics): the console is a large multi-threaded process,
  // and a fork copies its page tables before the exec, which costs milliseconds per start.
  const QByteArray file = QFile::encodeName(program);
  std::vector<QByteArray> args;
  args.reserve(size_t(arguments.size()) + 1);
  args.push_back(file);
  for (const QString& a : arguments) args.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Nothing of the console's but stdin, stdout and stderr reaches the program: no bus socket, no
  // log file, no lock (descriptors opened without O_CLOEXEC included).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const QByteArray dir = QFile::encodeName(workingDir);
  if (!workingDir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
  // A session of its own (the program outlives the console and is not in its process group),
  // with every signal at its default and none blocked, whatever the console set for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t child = 0;
  // A bare name is looked up on PATH (the desktop's opener); a path is taken as it is.
  const int err = program.contains(QLatin1Char('/'))
                      ? posix_spawn(&child, file.constData(), &actions, &attr, argv.data(), environ)
                      : posix_spawnp(&child, file.constData(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    PlatformLog(3, QStringLiteral("StartDetached: cannot start %1 (%2)")
                       .arg(program, QString::fromLocal8Bit(std::strerror(err))));
    return false;
  }
  // The program is our child: one small waiting thread per start reaps it when it ends, so no
  // ended program stays behind as a zombie while the console runs.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  if (pid) *pid = child;
  return true;
}

bool OpenUrl(const QString& url) {
  const QUrl parsed(url);
  if (url.isEmpty() || !parsed.isValid() || parsed.scheme().isEmpty()) {
    PlatformLog(3, QStringLiteral("OpenUrl: not an address: %1").arg(url));
    return false;
  }
  // Passed as one argument, never through a shell, so the address cannot add commands.
  return StartDetached(Opener(), {parsed.toString(QUrl::FullyEncoded)});
}

bool OpenFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    PlatformLog(3, QStringLiteral("OpenFile: no such file: %1").arg(path));
    return false;
  }
  return StartDetached(Opener(), {info.absoluteFilePath()});
}

}  // namespace hv
