/*
 * Checks the process-launching calls. StartDetached must run a program with the given arguments
 * and working folder, report its pid, and leave the child in its own session with only the
 * standard descriptors, an empty signal mask and no zombie. OpenUrl and OpenFile must pass exactly
 * one argument to the program named by HV_OPENER. Each child is a /bin/sh script that writes what
 * it sees into files in a temporary folder, and WaitForFile polls those files because the child
 * runs on its own.
 */
#include "platform/Process.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

QByteArray WaitForFile(const QString& path) {
  QFile file(path);
  // Polls for up to 5000 ms until the file exists and is not empty; on timeout it still tries to
  // read and returns an empty array if the file cannot be opened.
  hvtest::SpinUntil([&] { return file.exists() && file.size() > 0; }, 5000);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Trimming drops the newline that echo and ls add at the end.
  return file.readAll().trimmed();
}

TEST(ProcessTest, StartDetachedUsesArgumentsAndWorkingFolder) {
  hvtest::App();
  QTemporaryDir dir;
  qint64 pid = 0;
  // With sh -c, the argument after the script becomes $0, so the quoted text reaching the file
  // whole shows it was passed as one argument.
  ASSERT_TRUE(hv::StartDetached(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("echo \"$0 $(pwd)\" > out.txt"),
                                 QStringLiteral("arg with space")},
                                dir.path(), &pid));
  EXPECT_GT(pid, 0);
  EXPECT_EQ(WaitForFile(dir.filePath(QStringLiteral("out.txt"))),
            (QStringLiteral("arg with space ") + dir.path()).toUtf8());

  // A missing program fails, and pid is reset to 0.
  EXPECT_FALSE(hv::StartDetached(dir.filePath(QStringLiteral("missing")), {}, {}, &pid));
  EXPECT_EQ(pid, 0);
}

// What the started program gets of the console: its own session, no descriptor but stdio (even
// one opened without close-on-exec), no blocked signal; and once it ends it is reaped.
TEST(ProcessTest, StartDetachedGivesAFreshSessionOnlyStdioAndIsReaped) {
  hvtest::App();
  QTemporaryDir dir;
  const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 3);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  // SIGUSR1 is blocked only around the start, so a mask inherited by the child would show up in
  // its SigBlk line.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  qint64 pid = 0;
  const bool started = hv::StartDetached(
      QStringLiteral("/bin/sh"),
      {QStringLiteral("-c"),
       QStringLiteral("ls /proc/self/fd > fds.txt; cut -d' ' -f6 /proc/$$/stat > sid.txt; "
                      "grep SigBlk /proc/self/status > mask.txt; echo $$ > done.txt")},
      dir.path(), &pid);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaked);
  ASSERT_TRUE(started);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitForFile(dir.filePath(QStringLiteral("done.txt"))), QByteArray::number(pid));
  // ls itself opens its directory as one more descriptor: 0, 1, 2 and that one, never `leaked`.
  const QList<QByteArray> fds = WaitForFile(dir.filePath(QStringLiteral("fds.txt"))).split('\n');
  EXPECT_LE(fds.size(), 4) << WaitForFile(dir.filePath(QStringLiteral("fds.txt"))).constData();
  // The sixth field of /proc stat is the session id, which must differ from this process's
  // session.
  EXPECT_NE(WaitForFile(dir.filePath(QStringLiteral("sid.txt"))), QByteArray::number(::getsid(0)));
  // All zeros means the child blocks no signal, not even the SIGUSR1 blocked here during the
  // start.
  EXPECT_EQ(WaitForFile(dir.filePath(QStringLiteral("mask.txt"))), QByteArray("SigBlk:\t0000000000000000"));
  // Reaped: the process entry goes away instead of staying a zombie.
  EXPECT_TRUE(hvtest::SpinUntil([&] { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }, 5000));
}

TEST(ProcessTest, StartDetachedRefusesAFileThatIsNotAProgram) {
  hvtest::App();
  QTemporaryDir dir;
  const QString plain = dir.filePath(QStringLiteral("plain.txt"));
  QFile f(plain);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\n");
  f.close();
  // pid starts at 1 so that the check below shows the failure writes 0.
  qint64 pid = 1;
  EXPECT_FALSE(hv::StartDetached(plain, {}, {}, &pid));  // not executable
  EXPECT_EQ(pid, 0);
  // A working folder that does not exist also makes the start fail.
  EXPECT_FALSE(hv::StartDetached(QStringLiteral("/bin/true"), {}, dir.filePath(QStringLiteral("no-such-dir")), &pid));
}

TEST(ProcessTest, OpenPassesOneArgumentToTheOpener) {
  hvtest::App();
  QTemporaryDir dir;
  const QString script = dir.filePath(QStringLiteral("opener.sh"));
  const QString record = dir.filePath(QStringLiteral("opened.txt"));
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script records the argument count and the first argument, joined by a bar.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '%1'\n").arg(record).toUtf8());
  }
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("HV_OPENER", script.toLocal8Bit());

  // The spaces come out as %20 and the count is 1, so the whole URL reaches the opener as a single
  // argument and is never split at spaces.
  ASSERT_TRUE(hv::OpenUrl(QStringLiteral("https://example.invalid/a b?x=1;rm -rf")));
  EXPECT_EQ(WaitForFile(record), QByteArray("1|https://example.invalid/a%20b?x=1;rm%20-rf"));
  QFile::remove(record);

  ASSERT_TRUE(hv::OpenFile(script));
  EXPECT_EQ(WaitForFile(record), (QStringLiteral("1|") + script).toUtf8());

  // An argument starting with a dash, which the opener could read as an option, is refused, and so
  // is an empty URL.
  EXPECT_FALSE(hv::OpenUrl(QStringLiteral("--help")));
  EXPECT_FALSE(hv::OpenUrl({}));
  // A file that does not exist is refused.
  EXPECT_FALSE(hv::OpenFile(dir.filePath(QStringLiteral("nothing.txt"))));
  qunsetenv("HV_OPENER");
}

}  // namespace
