/*
 * Checks the folders and files the platform layer makes for runtime data, temporary data and
 * documents. Every test sets a umask of 0, so any permission bit the code does not set itself
 * would show up. The fixture points TMPDIR and XDG_CACHE_HOME into the test's own temporary folder
 * and clears the other folder overrides, and ScopedEnv puts every variable back afterwards. ModeOf
 * reads a path with lstat, so a symbolic link is seen as itself, and it returns 0xFFFF when the
 * path cannot be read, which is above any masked mode. The tests then call RuntimeDir, TempFolder,
 * MakePrivateDir, DocumentsDir and WriteRuntimeFile and compare both the paths they return and the
 * permission bits.
 */
#include "platform/MessageBus.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or unsets environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  // Remember runs before the change so that the value from before the test is the one the
  // destructor restores.
  void Set(const char* name, const QString& value) {
    Remember(name);
    qputenv(name, value.toLocal8Bit());
  }
  // Unsetting also goes through Remember, so a variable the test removes comes back when the test
  // ends.
  void Unset(const char* name) {
    Remember(name);
    qunsetenv(name);
  }
  // A null saved value is the mark Remember leaves for a variable that was not set, so that
  // variable is unset again rather than set to empty.
  ~ScopedEnv() {
    for (const auto& [name, value] : m_saved) {
      if (value.isNull())
        qunsetenv(name.constData());
      else
        qputenv(name.constData(), value);
    }
  }

 private:
  // Only the first call for a name records a value, so repeated Set or Unset calls on one variable
  // still restore its value from before the test.
  void Remember(const char* name) {
    for (const auto& saved : m_saved)
      if (saved.first == name) return;
    m_saved.emplace_back(QByteArray(name), qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
  }
  // Holds pairs of variable name and original value, in the order they were first touched.
  std::vector<std::pair<QByteArray, QByteArray>> m_saved;
};

// The process umask for one test: 0 shows every mode a program forgets to set itself.
class ScopedUmask {
 public:
  // umask returns the previous mask, which is kept so the destructor can put it back.
  explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(m_old); }

 private:
  mode_t m_old;
};

mode_t ModeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
  // Keeps only the permission, setuid, setgid and sticky bits, so a folder compares against 0700
  // without its file-type bits.
  return st.st_mode & 07777;
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hvtest::App();
    ASSERT_TRUE(m_tmp.isValid());
    // The fallback lies in the shared temporary folder; here that is a folder of the test's own.
    m_env.Set("TMPDIR", m_tmp.path());
    // With no runtime override and no XDG runtime folder, RuntimeDir has to fall back to a folder
    // in TMPDIR, which is the case these tests expect.
    m_env.Unset("HV_RUNTIME_DIR");
    m_env.Unset("XDG_RUNTIME_DIR");
    m_env.Unset("HV_CACHE_DIR");
    // TempFolder builds on this cache home, so its results lie under <tmp>/cache.
    m_env.Set("XDG_CACHE_HOME", m_tmp.path() + QStringLiteral("/cache"));
  }
  // The expected name carries the real uid, so two users get different folders: uid 1000 gives
  // <tmp>/helvora-1000.
  QString Fallback() const { return m_tmp.path() + QStringLiteral("/helvora-%1").arg(::getuid()); }

  QTemporaryDir m_tmp;
  // Declared after m_tmp, so it is destroyed first and the variables are restored before the
  // temporary folder is removed.
  ScopedEnv m_env;
};

TEST_F(PathsTest, RuntimeFallbackInTheSharedTempIsOursAloneOrRefused) {
  ScopedUmask umask0(0);
  const QString other = m_tmp.path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(QDir().mkpath(other));

  // Not there yet: made for this user alone, whatever the umask.
  EXPECT_EQ(hv::paths::RuntimeDir(), Fallback());
  // With umask 0 nothing is masked off, so 0700 can only come from the mode RuntimeDir chooses
  // itself.
  EXPECT_EQ(ModeOf(Fallback()), 0700u);

  // Ours but opened up: closed again.
  ASSERT_EQ(::chmod(QFile::encodeName(Fallback()).constData(), 0777), 0);
  EXPECT_EQ(hv::paths::RuntimeDir(), Fallback());
  EXPECT_EQ(ModeOf(Fallback()), 0700u);

  // Someone planted a symbolic link under our name: refused, and the bus does not use it.
  ASSERT_TRUE(QDir(Fallback()).removeRecursively());
  ASSERT_TRUE(QFile::link(other, Fallback()));
  EXPECT_TRUE(hv::paths::RuntimeDir().isEmpty());
  EXPECT_TRUE(hv::BusFolder().isEmpty());
  // Opening the window and taking the lock both depend on the runtime folder, so both must fail
  // while RuntimeDir is empty.
  hv::BusWindow window(QStringLiteral("Afx:400000:0"), QStringLiteral("Helvora Agent"));
  EXPECT_FALSE(window.Open());
  hv::SingleInstanceLock lock;
  EXPECT_FALSE(lock.TryAcquire());
  // System is included so that a socket or a dangling link created through the link would also be
  // listed.
  EXPECT_TRUE(QDir(other).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty())
      << "nothing may be created through the link";
  ASSERT_TRUE(QFile::remove(Fallback()));

  // Another user made it first (only root can hand a folder to another user).
  if (::getuid() == 0) {
    ASSERT_TRUE(QDir().mkdir(Fallback()));
    // Only root passes this chown. The folder was made with mode 0777 under umask 0, and the check
    // below expects that mode unchanged.
    ASSERT_EQ(::chown(QFile::encodeName(Fallback()).constData(), 65534, 65534), 0);
    EXPECT_TRUE(hv::paths::RuntimeDir().isEmpty());
    EXPECT_EQ(ModeOf(Fallback()), 0777u) << "another user's folder is left as it is";
  }
}

TEST_F(PathsTest, OverridesAndTheXdgRuntimeFolderStay) {
  ScopedUmask umask0(0);
  const QString xdg = m_tmp.path() + QStringLiteral("/xdg");
  ASSERT_TRUE(QDir().mkdir(xdg));
  m_env.Set("XDG_RUNTIME_DIR", xdg);
  // Under XDG_RUNTIME_DIR the runtime folder is a fixed subfolder of it, made private even under
  // umask 0.
  EXPECT_EQ(hv::paths::RuntimeDir(), xdg + QStringLiteral("/helvora"));
  EXPECT_EQ(ModeOf(xdg + QStringLiteral("/helvora")), 0700u);

  const QString mine = m_tmp.path() + QStringLiteral("/override/runtime");
  // HV_RUNTIME_DIR takes precedence over XDG_RUNTIME_DIR. Its path does not exist yet, so the
  // missing parent is created as well.
  m_env.Set("HV_RUNTIME_DIR", mine);
  EXPECT_EQ(hv::paths::RuntimeDir(), mine);
  EXPECT_EQ(ModeOf(mine), 0700u);
}

TEST_F(PathsTest, TempFolderIsInTheUsersCacheNotInTheSharedTemp) {
  ScopedUmask umask0(0);
  const QString cache = m_tmp.path() + QStringLiteral("/cache/helvora");
  const QString temp = hv::paths::TempFolder(QStringLiteral("Helvora Agent"));
  EXPECT_EQ(temp, cache + QStringLiteral("/Helvora Agent"));
  EXPECT_EQ(ModeOf(cache), 0700u);
  EXPECT_EQ(ModeOf(temp), 0700u);
  // Nothing named after the program is created directly in TMPDIR.
  EXPECT_FALSE(QFileInfo::exists(m_tmp.path() + QStringLiteral("/Helvora Agent")));

  // A link put in its place is refused: no folder rather than someone else's.
  ASSERT_TRUE(QDir(temp).removeRecursively());
  // The link points at the test's own temporary folder, which exists and is usable, yet TempFolder
  // must still refuse it.
  ASSERT_TRUE(QFile::link(m_tmp.path(), temp));
  EXPECT_TRUE(hv::paths::TempFolder(QStringLiteral("Helvora Agent")).isEmpty());

  // HV_CACHE_DIR replaces the whole cache base: the named subfolder goes directly under it,
  // without the extra level used under the cache home.
  m_env.Set("HV_CACHE_DIR", m_tmp.path() + QStringLiteral("/moved"));
  EXPECT_EQ(hv::paths::TempFolder(QStringLiteral("Helvora Agent")),
            m_tmp.path() + QStringLiteral("/moved/Helvora Agent"));
}

TEST_F(PathsTest, FilesUnderTheRuntimeFolderAreTheUsersAlone) {
  ScopedUmask umask0(0);
  hv::SingleInstanceLock lock;
  ASSERT_TRUE(lock.TryAcquire());
  // Under umask 0, a mode of 0600 shows that the lock file's mode is set explicitly.
  EXPECT_EQ(ModeOf(lock.LockPath()), 0600u);

  hv::BusWindow window(QStringLiteral("Afx:400000:0"), QStringLiteral("Helvora Agent"));
  ASSERT_TRUE(window.Open());
  EXPECT_EQ(ModeOf(hv::BusFolder()), 0700u);
  // The info file is named after the window handle and sits in the bus folder.
  EXPECT_EQ(ModeOf(hv::BusFolder() + QStringLiteral("/%1.info").arg(window.Handle())), 0600u);
}

TEST_F(PathsTest, RuntimeFileIsReplacedWholeAndPrivateWithNothingLeftBeside) {
  ScopedUmask umask0(0);
  const QString dir = m_tmp.path() + QStringLiteral("/rt");
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString file = dir + QStringLiteral("/7.info");
  {
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old text is longer than the new one, so a write in place without truncation would leave
    // its tail behind.
    old.write("pid=1\nclass=old class with a longer text\ntitle=old\n");
  }
  // A mode of 0644 shows that the replacement drops the old mode instead of keeping it.
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
  ASSERT_TRUE(hv::paths::WriteRuntimeFile(file, "pid=2\n"));
  QFile now(file);
  ASSERT_TRUE(now.open(QIODevice::ReadOnly));
  EXPECT_EQ(now.readAll(), QByteArray("pid=2\n"));
  EXPECT_EQ(ModeOf(file), 0600u);
  // Hidden entries are listed too, so a dot-named temporary file left beside the target would fail
  // this check.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("7.info")});

  QString why;
  // The parent folder does not exist, so the write fails and the reason text is filled in.
  EXPECT_FALSE(hv::paths::WriteRuntimeFile(m_tmp.path() + QStringLiteral("/gone/7.info"), "x", &why));
  EXPECT_FALSE(why.isEmpty());
}

TEST_F(PathsTest, MakePrivateDirRefusesLinksAndFilesAndTightensOurOwn) {
  ScopedUmask umask0(0);
  const QString base = m_tmp.path() + QStringLiteral("/docs");
  QString why;
  // Neither level exists yet, so MakePrivateDir creates the parent folder as well.
  ASSERT_TRUE(hv::paths::MakePrivateDir(base + QStringLiteral("/Kestrix/Helvora"), &why)) << why.toStdString();
  EXPECT_EQ(ModeOf(base + QStringLiteral("/Kestrix")), 0700u) << "created parents are private too";
  EXPECT_EQ(ModeOf(base + QStringLiteral("/Kestrix/Helvora")), 0700u);

  ASSERT_TRUE(QFile::link(base, m_tmp.path() + QStringLiteral("/link")));
  EXPECT_FALSE(hv::paths::MakePrivateDir(m_tmp.path() + QStringLiteral("/link"), &why));
  // The reason text names the symbolic link as the cause.
  EXPECT_TRUE(why.contains(QStringLiteral("symbolic link"))) << why.toStdString();

  // The documents folder: made private when we have to make it, used as it is when it exists.
  m_env.Set("HV_DOCUMENTS_DIR", m_tmp.path() + QStringLiteral("/Documents"));
  EXPECT_EQ(hv::paths::DocumentsDir(), m_tmp.path() + QStringLiteral("/Documents"));
  EXPECT_EQ(ModeOf(m_tmp.path() + QStringLiteral("/Documents")), 0700u);
  // An existing folder opened to 0755 keeps that mode, because DocumentsDir tightens only a folder
  // it creates.
  ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
  m_env.Set("HV_DOCUMENTS_DIR", base);
  hv::paths::DocumentsDir();
  EXPECT_EQ(ModeOf(base), 0755u);

  QFile plain(m_tmp.path() + QStringLiteral("/plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // A regular file at the path is refused rather than replaced by a folder.
  EXPECT_FALSE(hv::paths::MakePrivateDir(plain.fileName(), &why));
}

}  // namespace
