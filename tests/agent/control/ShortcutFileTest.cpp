// Kxshortcut.ini: one key per value whatever the value holds, writes that never lose each
// other's keys, and a file only its user can read.
#include "agent/control/ShortcutFile.h"
#include "common/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

class ShortcutFile : public ::testing::Test {
 protected:
  // Every test writes into its own temporary folder; TearDown clears the setting so that no later
  // test uses the deleted folder.
  void SetUp() override { hv::shortcut::SetFolderForTesting(dir.path()); }
  void TearDown() override { hv::shortcut::SetFolderForTesting(QString()); }
  QTemporaryDir dir;
};

TEST_F(ShortcutFile, LineBreaksInAValueCannotAddKeysOrSections) {
  ASSERT_TRUE(hv::shortcut::WriteValue(S("ChatShortText"), S("1/*/a\r\n[Other]\nChatFavoriteText=evil/;/")));
  const QString path = hv::shortcut::FilePath();
  EXPECT_EQ(path, dir.filePath(S("Kxshortcut.ini")));
  CIniFile ini(path);
  EXPECT_EQ(ini.GetSections(), QStringList{S("KXQueryData")});
  // Each CR and LF is expected to become one blank, so "a\r\n[Other]\n" turns into "a  [Other] ",
  // and the forged section and key stay plain text inside the one value.
  EXPECT_EQ(ini.GetString(S("KXQueryData"), S("ChatShortText")), S("1/*/a  [Other] ChatFavoriteText=evil/;/"));
  EXPECT_TRUE(ini.GetString(S("KXQueryData"), S("ChatFavoriteText")).isEmpty());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // Only the owner may read or write the file: the mode must be exactly 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ShortcutFile, WritesFromManyThreadsKeepEveryKey) {
  QList<QThread*> threads;
  for (int i = 0; i < 8; ++i)
    threads << QThread::create([i] {
      // Eight threads each write 20 values to their own key; every key must end on "value 19 of
      // i", so no write may drop another thread's key.
      for (int n = 0; n < 20; ++n) hv::shortcut::WriteValue(S("Key%1").arg(i), S("value %1 of %2").arg(n).arg(i));
    });
  for (QThread* t : threads) t->start();
  for (QThread* t : threads) {
    t->wait();
    delete t;
  }
  CIniFile ini(hv::shortcut::FilePath());
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ini.GetString(S("KXQueryData"), S("Key%1").arg(i)), S("value 19 of %1").arg(i)) << i;
}

}  // namespace
