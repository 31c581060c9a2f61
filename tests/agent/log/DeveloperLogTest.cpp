/*
 * Tests the DeveloperLog singleton: how SetDebugLog and its codec variant switch logging and write
 * the LOG keys of info.ini in the program folder, and how lines are stamped, cut and masked before
 * they reach the file. It also checks that concurrent writers lose no line, that folders and files
 * are kept to their user, and which old log files retention deletes. Each test gets a fresh
 * temporary program folder and log folder, and the singleton is destroyed afterwards so that no
 * state crosses from one test to the next.
 */
#include "agent/log/DeveloperLog.h"

#include "common/IniFile.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <thread>

#include <sys/stat.h>
#include <vector>

namespace {

class DeveloperLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // info.ini is read from the program folder, so pointing that folder at the temporary one keeps
    // each test's keys separate.
    hv::paths::SetProgramDirForTesting(m_dir.path());
    m_docs = m_dir.path() + QStringLiteral("/docs");
    DeveloperLog::Instance().SetFolder(m_docs);
  }
  // Destroying the singleton lets the next test's Instance() start fresh.
  void TearDown() override { DeveloperLog::Destroy(); }

  CIniFile Ini() const { return CIniFile(m_dir.path() + QStringLiteral("/info.ini")); }
  QString ReadLog() const {
    QFile f(DeveloperLog::Instance().FilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir m_dir;
  QString m_docs;
};

TEST_F(DeveloperLogTest, SwitchingWritesTheIniKeysAndTheLocalSettingWins) {
  DeveloperLog& log = DeveloperLog::Instance();
  CIniFile ini = Ini();

  // The service switches the log on: DEBUG 1, the codec levels removed.
  ini.SetString(QStringLiteral("LOG"), QStringLiteral("SELEVEL"), QStringLiteral("0x0000"));
  ini.SetString(QStringLiteral("LOG"), QStringLiteral("SDLEVEL"), QStringLiteral("0x0000"));
  // Switching on with 1 sets DEBUG to 1 and removes both codec level keys.
  log.SetDebugLog(1, false);
  EXPECT_TRUE(log.Enabled());
  EXPECT_TRUE(log.IsOpen());
  EXPECT_EQ(ini.GetInt(QStringLiteral("LOG"), QStringLiteral("DEBUG"), -1), 1);
  EXPECT_TRUE(ini.GetString(QStringLiteral("LOG"), QStringLiteral("SELEVEL")).isEmpty());
  EXPECT_TRUE(ini.GetString(QStringLiteral("LOG"), QStringLiteral("SDLEVEL")).isEmpty());
  EXPECT_TRUE(log.LogName().endsWith(QStringLiteral("_Agent")));
  // The name is 14 characters followed by the 6 of "_Agent", 20 in all.
  EXPECT_EQ(log.LogName().size(), 14 + 6);

  // ...and off again: "0x0000" for both.
  log.SetDebugLog(0, false);
  EXPECT_FALSE(log.Enabled());
  EXPECT_EQ(ini.GetInt(QStringLiteral("LOG"), QStringLiteral("DEBUG"), -1), 0);
  EXPECT_EQ(ini.GetString(QStringLiteral("LOG"), QStringLiteral("SELEVEL")), QStringLiteral("0x0000"));
  EXPECT_EQ(ini.GetString(QStringLiteral("LOG"), QStringLiteral("SDLEVEL")), QStringLiteral("0x0000"));

  // LOGLEVEL 1 forces it on at start and the service's 0 cannot switch it off.
  ini.SetInt(QStringLiteral("LOG"), QStringLiteral("LOGLEVEL"), 1);
  // With LOGLEVEL 1, the call with true (the start) turns the log on, and the following call with
  // false that asks for 0 leaves it on.
  log.SetDebugLog(0, true);
  EXPECT_TRUE(log.Enabled());
  log.SetDebugLog(0, false);
  EXPECT_TRUE(log.Enabled());

  // The codec variant, from the INI: only levels still at "7" are raised.
  ini.SetString(QStringLiteral("LOG"), QStringLiteral("ScapEncLevel"), QStringLiteral("7"));
  ini.SetString(QStringLiteral("LOG"), QStringLiteral("SCapDecLevel"), QStringLiteral("5"));
  log.SetDebugLogScap(0, true);
  // ScapEncLevel at "7" is raised to 2 and its log file is enabled; SCapDecLevel at "5" stays as
  // it was.
  EXPECT_EQ(ini.GetInt(QStringLiteral("LOG"), QStringLiteral("ScapEncLevel"), -1), 2);
  EXPECT_EQ(ini.GetInt(QStringLiteral("LOG"), QStringLiteral("EnableSCapEncLogfile"), -1), 1);
  EXPECT_EQ(ini.GetInt(QStringLiteral("LOG"), QStringLiteral("SCapDecLevel"), -1), 5);

  log.SetLogFileRecord(1);
  // The record setting is written to AGENTLOGFILERECORD and read back from there.
  log.LoadLogFileRecord();
  EXPECT_EQ(log.FileRecord(), 1);
  EXPECT_EQ(ini.GetInt(QStringLiteral("LOG"), QStringLiteral("AGENTLOGFILERECORD"), -1), 1);
}

// The start switches the log at once and writes info.ini's keys only once its window is up.
TEST_F(DeveloperLogTest, SwitchingWithoutTheIniWriteLeavesInfoIniForLater) {
  DeveloperLog& log = DeveloperLog::Instance();
  CIniFile ini = Ini();
  ini.SetInt(QStringLiteral("LOG"), QStringLiteral("LOGLEVEL"), 1);
  ini.SetString(QStringLiteral("LOG"), QStringLiteral("SELEVEL"), QStringLiteral("0x0000"));
  QFile file(m_dir.path() + QStringLiteral("/info.ini"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();

  // The third argument false skips the info.ini write: the file stays the same byte for byte while
  // the log goes on.
  log.SetDebugLog(0, true, false);
  EXPECT_TRUE(log.Enabled());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  file.close();

  log.SetDebugLog(0, true);
  EXPECT_TRUE(log.Enabled());
  EXPECT_EQ(ini.GetInt(QStringLiteral("LOG"), QStringLiteral("DEBUG"), -1), 1);
  EXPECT_TRUE(ini.GetString(QStringLiteral("LOG"), QStringLiteral("SELEVEL")).isEmpty());

  // Off without the write: the keys keep what they said.
  ini.SetInt(QStringLiteral("LOG"), QStringLiteral("LOGLEVEL"), 0);
  log.SetDebugLog(0, true, false);
  EXPECT_FALSE(log.Enabled());
  // The log is off, yet DEBUG still holds the 1 written before.
  EXPECT_EQ(ini.GetInt(QStringLiteral("LOG"), QStringLiteral("DEBUG"), -1), 1);
}

TEST_F(DeveloperLogTest, NothingIsWrittenWhileOff) {
  DeveloperLog& log = DeveloperLog::Instance();
  log.SetDebugLog(0, false);
  HVLOG(0, "silent %d", 1);
  hv::PlatformLog(3, QStringLiteral("silent too"));
  // The log folder may exist only if it holds no file.
  EXPECT_FALSE(QDir(m_docs).exists() && !QDir(m_docs).entryList(QDir::Files).isEmpty());
}

// The masking rules one by one: a field name starts a word, in any case, right before its '=';
// its value runs to the next '&' or blank; the tag's content goes only when no other tag is in it.
TEST_F(DeveloperLogTest, MaskingRules) {
  // Cases to note: a name inside a word (xpwd, _pwd, pwd2) or with a blank before '=' is left
  // alone, and an empty value still becomes ****. "a.pwd=1;b" loses ";b" because the value runs to
  // the next '&' or blank. A tag holding another tag, an unclosed tag and a lower-case tag are all
  // left as they are.
  const struct {
    const char* line;
    const char* masked;
  } cases[] = {
      {"id=a&password=x%2By&lang=en", "id=a&password=****&lang=en"},
      {"PassWord=x AgentID=7\tpwd=p", "PassWord=**** AgentID=****\tpwd=****"},
      {"newpassword=a&oldpassword=b&passwd=c&encurid=d", "newpassword=****&oldpassword=****&passwd=****&encurid=****"},
      {"pwd=&next=1", "pwd=****&next=1"},
      {"xpwd=1 _pwd=2 pwd2=3 pwd =4", "xpwd=1 _pwd=2 pwd2=3 pwd =4"},
      {"a.pwd=1;b", "a.pwd=****"},
      {"ends with pwd=", "ends with pwd=****"},
      {"<ENCURID>T1</ENCURID>x<ENCURID>T2</ENCURID>", "<ENCURID>****</ENCURID>x<ENCURID>****</ENCURID>"},
      {"<ENCURID>a<b></ENCURID> <ENCURID>open", "<ENCURID>a<b></ENCURID> <ENCURID>open"},
      {"<encurid>lower</encurid>", "<encurid>lower</encurid>"},
      {"nothing to hide", "nothing to hide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(DeveloperLog::Instance().Mask(QString::fromUtf8(c.line)), QString::fromUtf8(c.masked));
  }
}

TEST_F(DeveloperLogTest, LinesCarryLevelAreCutAndMasked) {
  DeveloperLog& log = DeveloperLog::Instance();
  log.SetDebugLog(1, false);
  // A registered secret is masked wherever it appears, not only after a field name.
  log.AddSecret(QStringLiteral("hunter22"));
  HVLOG(3, "Call Page1 : %s", "https://h/AuthWeb/x?encurid=TOKEN123&caller=agent");
  // %% is the printf escape, so the line holds "abc%2b%3d".
  HVLOG(0, "body id=demo&password=abc%%2b%%3d&lang=en");
  HVLOG(0, "answer <ENCURID>TOKEN123</ENCURID><USR_NAME>Demo</USR_NAME>");
  HVLOG(0, "typed hunter22 by mistake");
  hv::PlatformLog(1, QStringLiteral("from the platform layer"));
  // For 30000-character lines, Write is expected to cut to kMaxLineUnits characters and WriteA to
  // kMaxLineBytes; each cut line still ends in a newline.
  log.Write(0, "%s", std::string(30000, 'x').c_str());
  log.WriteA(0, "%s", std::string(30000, 'y').c_str());

  const QString text = ReadLog();
  EXPECT_TRUE(text.contains(QStringLiteral("[3] Call Page1 : https://h/AuthWeb/x?encurid=****&caller=agent")));
  EXPECT_TRUE(text.contains(QStringLiteral("id=demo&password=****&lang=en")));
  EXPECT_TRUE(text.contains(QStringLiteral("<ENCURID>****</ENCURID><USR_NAME>Demo</USR_NAME>")));
  EXPECT_TRUE(text.contains(QStringLiteral("typed **** by mistake")));
  EXPECT_TRUE(text.contains(QStringLiteral("[1] from the platform layer")));
  EXPECT_FALSE(text.contains(QStringLiteral("TOKEN123")));
  EXPECT_FALSE(text.contains(QStringLiteral("hunter22")));
  EXPECT_TRUE(text.contains(QStringLiteral(" ") + QString(DeveloperLog::kMaxLineUnits, QLatin1Char('x')) + QLatin1Char('\n')));
  EXPECT_TRUE(text.contains(QStringLiteral(" ") + QString(DeveloperLog::kMaxLineBytes, QLatin1Char('y')) + QLatin1Char('\n')));
}

// Each line opens with its local time, "yyyy-MM-dd hh:mm:ss.zzz", then the level.
TEST_F(DeveloperLogTest, LinesOpenWithTheirLocalTime) {
  DeveloperLog& log = DeveloperLog::Instance();
  log.SetDebugLog(1, false);
  const QDateTime before = QDateTime::currentDateTime();
  HVLOG(2, "stamped");
  const QDateTime after = QDateTime::currentDateTime();
  const QStringList lines = ReadLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  const QString& line = lines.last();
  ASSERT_TRUE(line.endsWith(QStringLiteral(" [2] stamped"))) << line.toStdString();
  // The stamp's format "yyyy-MM-dd hh:mm:ss.zzz" is 10 + 1 + 8 + 1 + 3 = 23 characters.
  const QString stamp = line.left(23);
  const QDateTime at = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
  ASSERT_TRUE(at.isValid()) << stamp.toStdString();
  // Nothing may sit between the stamp and " [2] stamped".
  EXPECT_EQ(line.size(), 23 + int(std::strlen(" [2] stamped")));
  // Between the two readings (a millisecond of slack for the two clocks' rounding).
  EXPECT_GE(before.msecsTo(at), -1) << stamp.toStdString();
  EXPECT_GE(at.msecsTo(after), -1) << stamp.toStdString();
}

TEST_F(DeveloperLogTest, ConcurrentWritersLoseNoLine) {
  DeveloperLog& log = DeveloperLog::Instance();
  log.SetDebugLog(1, false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) HVLOG(0, "thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  const QStringList lines = ReadLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  int ours = 0;
  for (const QString& l : lines) ours += l.contains(QStringLiteral("] thread ")) ? 1 : 0;
  // 4 threads × 500 lines = 2000 lines, each with its own marker text.
  EXPECT_EQ(ours, 2000);
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  // lstat describes a link itself, not its target; the 0xFFFF returned on failure matches none of
  // the expected modes.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

// The log holds customer names and phone numbers: only its user may read it, whatever the umask.
TEST_F(DeveloperLogTest, FilesAreTheUsersAloneWhateverTheUmask) {
  // umask 0, so any 0700 or 0600 seen below is set by the log itself; the old mask is put back at
  // the end.
  const mode_t oldMask = ::umask(0);
  DeveloperLog& log = DeveloperLog::Instance();
  const QString kestrix = m_docs + QStringLiteral("/Kestrix");
  // Both missing levels of the nested folder are created, each with mode 0700.
  log.SetFolder(kestrix + QStringLiteral("/Helvora/"));
  log.SetDebugLog(1, false);
  HVLOG(0, "customer Kim Minji 010-1234-5678");
  EXPECT_EQ(ModeOf(kestrix), 0700u);
  EXPECT_EQ(ModeOf(kestrix + QStringLiteral("/Helvora")), 0700u);
  EXPECT_EQ(ModeOf(log.FilePath()), 0600u);
  EXPECT_TRUE(ReadLog().contains(QStringLiteral("Kim Minji")));

  // A folder of ours that others may enter is closed.
  const QString open = m_docs + QStringLiteral("/open");
  ASSERT_TRUE(QDir().mkpath(open));
  ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
  // An existing 0777 folder of ours is closed down to 0700 when the log moves into it.
  log.SetFolder(open);
  HVLOG(0, "second folder");
  EXPECT_EQ(ModeOf(open), 0700u);
  EXPECT_EQ(ModeOf(log.FilePath()), 0600u);

  // A symbolic link in the folder's place is refused: nothing is written through it.
  const QString target = m_dir.path() + QStringLiteral("/target");
  ASSERT_TRUE(QDir().mkpath(target));
  ASSERT_TRUE(QFile::link(target, m_docs + QStringLiteral("/link")));
  log.SetFolder(m_docs + QStringLiteral("/link"));
  HVLOG(0, "through the link");
  // The link's target must stay empty.
  EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty());
  ::umask(oldMask);
}

TEST_F(DeveloperLogTest, RetentionDeletesOnlyOldLogFilesOfOurs) {
  QDir().mkpath(m_docs);
  auto make = [&](const QString& name, int ageDays) {
    QFile f(m_docs + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.flush();
    f.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime);
  };
  make(QStringLiteral("20200101000000_Agent.log"), 40);
  make(QStringLiteral("20200201000000_Agent.log"), 5);
  make(QStringLiteral("notes_Agent.log"), 40);
  // Setting 0 gives 30 days. Of the log-named files (the two 14-digit names), the 40-day-old one
  // is deleted and the 5-day-old one stays; "notes_Agent.log" stays despite its age.
  DeveloperLog::Instance().SetRetentionDays(0);  // below 1 means 30
  EXPECT_EQ(DeveloperLog::Instance().RetentionDays(), 30);
  const QStringList left = QDir(m_docs).entryList(QDir::Files);
  EXPECT_FALSE(left.contains(QStringLiteral("20200101000000_Agent.log")));
  EXPECT_TRUE(left.contains(QStringLiteral("20200201000000_Agent.log")));
  EXPECT_TRUE(left.contains(QStringLiteral("notes_Agent.log")));
}

}  // namespace
