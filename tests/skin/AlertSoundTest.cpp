/*
 * Checks that CAlertSound starts the first existing player on its sound file, ignores repeated
 * Play calls that fall inside the minimum gap, and stays silent without a player or a file. It
 * also checks that the staged sound file is a small WAV. Runners injected with SetRunnerForTesting
 * record the command line instead of launching anything.
 */
#include "skin/AlertSound.h"

#include "platform/Paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(AlertSound, PlaysWithTheFirstPlayerFoundAndOncePerFlood) {
  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("notify.wav"));
  const QString player = dir.filePath(QStringLiteral("aplay"));
  for (const QString& f : {wav, player}) {
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  // The player must exist and be executable; the first candidate is absent, so started[0] shows
  // the second one being chosen.
  QFile::setPermissions(player, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  CAlertSound sound;
  QStringList started;
  sound.SetRunnerForTesting([&](const QString& program, const QStringList& args) {
    started << program + u' ' + args.join(u' ');
    return true;
  });
  sound.SetFileForTesting(wav);
  sound.SetPlayersForTesting({dir.filePath(QStringLiteral("missing-player")), player});
  EXPECT_TRUE(sound.Play(10000));
  // A flood of requests within the gap sounds once.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(sound.Play(10000 + i * 10));
  // The calls at 10000 to 10990 fall within the gap, while one exactly kMinGapMs after the first
  // sounds again and gives the second recorded start.
  EXPECT_TRUE(sound.Play(10000 + CAlertSound::kMinGapMs));
  ASSERT_EQ(started.size(), 2);
  EXPECT_EQ(started[0], player + QStringLiteral(" -q ") + wav);

  // No player installed, or no file: silent, nothing started.
  CAlertSound none;
  none.SetRunnerForTesting([&](const QString& program, const QStringList&) {
    started << program;
    return true;
  });
  none.SetFileForTesting(wav);
  none.SetPlayersForTesting({dir.filePath(QStringLiteral("missing-player"))});
  EXPECT_FALSE(none.Play(0));
  CAlertSound noFile;
  noFile.SetFileForTesting(dir.filePath(QStringLiteral("gone.wav")));
  noFile.SetPlayersForTesting({player});
  EXPECT_FALSE(noFile.Play(0));
  // Neither silent case reached a runner, so the count left by the flood is unchanged.
  EXPECT_EQ(started.size(), 2);
}

// The sound ships in the staged program folder where the pop-up looks for it: a short PCM WAV.
TEST(AlertSound, ShippedFileIsAShortWav) {
  hv::paths::SetProgramDirForTesting(QStringLiteral(HV_STAGE_DIR));
  QFile file(CAlertSound::DefaultFile());
  // The path is taken first, then the override is cleared so later tests see the normal program
  // folder.
  hv::paths::SetProgramDirForTesting(QString());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
  const QByteArray head = file.read(44);
  EXPECT_TRUE(head.startsWith("RIFF"));
  EXPECT_EQ(head.mid(8, 8), QByteArray("WAVEfmt "));
  EXPECT_LT(file.size(), 100 * 1024);  // well under a second
}
