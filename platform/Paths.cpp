#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LogSink.h"

namespace hv::paths {
namespace {

QString g_programDirOverride;

QString FromEnv(const char* name) {
  return QString::fromLocal8Bit(qgetenv(name));
}

QString Ensure(const QString& dir) {
  QDir().mkpath(dir);
  return QDir::cleanPath(dir);
}

// A refusal is told once per folder and reason, not at every use of the folder.
void LogOnce(const QString& line) {
  static std::mutex lock;
  static QSet<QString> told;
  {
    std::lock_guard<std::mutex> g(lock);
    if (told.contains(line)) return;
    told.insert(line);
  }
  PlatformLog(3, line);
}

// dir made private, or empty with a line that says why and what to do.
QString PrivateOrNothing(const QString& dir, const char* what, const char* variable) {
  QString why;
  if (MakePrivateDir(dir, &why)) return QDir::cleanPath(dir);
  LogOnce(QStringLiteral("Helvora: the %1 %2 is refused: %3. Set %4 to a folder of your own.")
              .arg(QLatin1String(what), QDir::cleanPath(dir), why, QLatin1String(variable)));
  return QString();
}

}  // namespace

QString ProgramDir() {
  if (!g_programDirOverride.isEmpty()) return g_programDirOverride;
  const QString env = FromEnv("HV_PROGRAM_DIR");
  if (!env.isEmpty()) return QDir::cleanPath(env);
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return ExecutableDir();
}

QString ExecutableDir() {
  // Asks the kernel where the executable lives; needs no application object.
  const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

QString ConfigDir() {
  const QString env = FromEnv("HV_CONFIG_DIR");
  if (!env.isEmpty()) return Ensure(env);
  return Ensure(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/helvora"));
}

// The documents folder is the user's own and may be shared on purpose: one that exists is used
// as it is; one we have to make is made private like every folder we create.
static QString EnsureDocuments(const QString& dir) {
  if (!QFileInfo::exists(dir)) MakePrivateDir(dir);
  return QDir::cleanPath(dir);
}

QString DocumentsDir() {
  const QString env = FromEnv("HV_DOCUMENTS_DIR");
  if (!env.isEmpty()) return EnsureDocuments(env);
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty()) docs = QDir::homePath() + QStringLiteral("/Documents");
  return EnsureDocuments(docs);
}

QString RuntimeDir() {
  // Sockets and locks of this user only. The fallback lies in the shared temporary folder,
  // where anyone can create "helvora-<uid>" before us: a folder we do not own, or a link, is
  // refused rather than used (its owner could read our messages or answer in our windows' place).
  const QString env = FromEnv("HV_RUNTIME_DIR");
  if (!env.isEmpty()) return PrivateOrNothing(env, "runtime folder", "HV_RUNTIME_DIR");
  const QString xdg = FromEnv("XDG_RUNTIME_DIR");
  if (!xdg.isEmpty())
    return PrivateOrNothing(xdg + QStringLiteral("/helvora"), "runtime folder", "HV_RUNTIME_DIR");
  return PrivateOrNothing(QDir::tempPath() + QStringLiteral("/helvora-%1").arg(::getuid()),
                          "runtime folder", "XDG_RUNTIME_DIR or HV_RUNTIME_DIR");
}

QString CacheDir() {
  const QString env = FromEnv("HV_CACHE_DIR");
  if (!env.isEmpty()) return PrivateOrNothing(env, "cache folder", "HV_CACHE_DIR");
  const QString xdg = FromEnv("XDG_CACHE_HOME");
  const QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : xdg;
  return PrivateOrNothing(base + QStringLiteral("/helvora"), "cache folder", "HV_CACHE_DIR");
}

QString TempFolder(const QString& name) {
  const QString cache = CacheDir();
  if (cache.isEmpty()) return QString();
  return PrivateOrNothing(cache + QLatin1Char('/') + name, "temporary folder", "HV_CACHE_DIR");
}

bool MakePrivateDir(const QString& dir, QString* why) {
  auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  if (dir.isEmpty()) return fail(QStringLiteral("no folder given"));
  const QString target = QDir::cleanPath(QDir(dir).absolutePath());
  // Missing folders, from the top down; each one is made for this user alone.
  QStringList missing;
  struct stat st {};
  for (QString p = target; ::lstat(QFile::encodeName(p).constData(), &st) != 0;) {
    if (errno != ENOENT)
      return fail(QStringLiteral("%1 cannot be read (%2)").arg(p, QString::fromLocal8Bit(std::strerror(errno))));
    missing.prepend(p);
    const QString parent = QFileInfo(p).path();
    if (parent == p) break;
    p = parent;
  }
  for (const QString& p : std::as_const(missing)) {
    const QByteArray path = QFile::encodeName(p);
    if (::mkdir(path.constData(), 0700) == 0) {
      ::chmod(path.constData(), 0700);  // the umask may have taken bits away
    } else if (errno != EEXIST) {
      return fail(QStringLiteral("%1 cannot be created (%2)").arg(p, QString::fromLocal8Bit(std::strerror(errno))));
    }
  }
  const QByteArray path = QFile::encodeName(target);
  if (::lstat(path.constData(), &st) != 0) return fail(QStringLiteral("it cannot be read"));
  if (S_ISLNK(st.st_mode)) return fail(QStringLiteral("it is a symbolic link"));
  if (!S_ISDIR(st.st_mode)) return fail(QStringLiteral("it is not a folder"));
  if (st.st_uid != ::geteuid())
    return fail(QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid));
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
    return fail(QStringLiteral("it cannot be closed to other users (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
  return true;
}

bool MakePrivateFile(const QString& file) {
  struct stat st {};
  const QByteArray path = QFile::encodeName(file);
  if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 07777) == 0600 || ::chmod(path.constData(), 0600) == 0;
}

bool WriteRuntimeFile(const QString& file, const QByteArray& bytes, QString* why) {
  static std::atomic<unsigned> serial{0};
  const QByteArray path = QFile::encodeName(file);
  const QByteArray temp = path + ".new-" + QByteArray::number(QCoreApplication::applicationPid()) + '-' +
                          QByteArray::number(serial.fetch_add(1));
  auto fail = [&](const char* step, int fd) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.constData());
    if (why) *why = QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(err)));
    return false;
  };
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("create", -1);
  if (::fchmod(fd, 0600) != 0) return fail("chmod", fd);
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("write", fd);
    done += n;
  }
  if (::close(fd) != 0) return fail("close", -1);
  if (::rename(temp.constData(), path.constData()) != 0) return fail("rename", -1);
  return true;
}

QString DesktopDir() {
  const QString env = FromEnv("HV_DESKTOP_DIR");
  if (!env.isEmpty()) return Ensure(env);
  QString desk = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (desk.isEmpty()) desk = QDir::homePath() + QStringLiteral("/Desktop");
  return desk;
}

void SetProgramDirForTesting(const QString& dir) { g_programDirOverride = dir; }

}  // namespace hv::paths
