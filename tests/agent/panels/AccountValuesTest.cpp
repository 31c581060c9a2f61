// The rules behind the profile editor, the feedback dialog and the settings page: what the
// agent may type, how the service's values are read, and how stored settings map to the
// choices on screen and back.

#include "agent/panels/ProfileValues.h"
#include "agent/panels/SettingsValues.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hv::profile;
namespace st = hv::settings;

QString Str(const char* s) { return QString::fromUtf8(s); }

TEST(ProfileValues, EmailCheck) {
  const struct {
    const char* email;
    bool valid;
  } cases[] = {
      {"a@b.c", true},          {"agent@helvora.co.kr", true}, {"a@b@cd.e", true},  // the last at-sign counts
      {"a@.bc", false},         // the dot follows the at-sign directly
      {"@ab.c", false},         // begins with the at-sign
      {"a@b.", false},          // ends with the dot
      {"ab.c", false},          // no at-sign
      {"a@bc", false},          // no dot
      {"a.b@c", false},         // the only dot is before the at-sign
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidEmail(Str(c.email)), c.valid) << c.email;
}

TEST(ProfileValues, DisplayNameAndBlanks) {
  Profile p;
  p.familyName = Str("Ab");
  p.givenName = Str("Cd");
  EXPECT_EQ(DisplayName(p), Str("AbCd"));
  p.familyName = RemoveBlanks(Str(" Van  der\tBerg "));
  EXPECT_EQ(p.familyName, Str("VanderBerg"));
  EXPECT_EQ(DisplayName(p), Str("VanderBergCd"));
  p.displayName = Str("Nick");
  EXPECT_EQ(DisplayName(p), Str("Nick"));
}

TEST(ProfileValues, AnswerIsReadAndNamesDecoded) {
  const ProfileAnswer a = ParseProfileAnswer(
      Str("<RETCODE>100</RETCODE><userId>demo</userId><familyName>O&apos;Neil &amp; Co</familyName>"
          "<givenName>&amp;lt;b&amp;gt;</givenName><displayName>&quot;Q&quot;&#xD;</displayName>"
          "<email>a@b.c</email><tel>0101234</tel>"));
  EXPECT_EQ(a.code, 100);
  EXPECT_EQ(a.profile.userId, Str("demo"));
  EXPECT_EQ(a.profile.familyName, Str("O'Neil & Co"));
  EXPECT_EQ(a.profile.givenName, Str("<b>"));  // escaped twice: still ends as "<"
  EXPECT_EQ(a.profile.displayName, Str("\"Q\"\r"));
  EXPECT_EQ(a.profile.tel, Str("0101234"));
  EXPECT_EQ(ParseProfileAnswer(Str("not a tag answer")).code, 0);
}

TEST(ProfileValues, PictureMustBeASmallImage) {
  QTemporaryDir dir;
  const QString good = dir.filePath(Str("me.png"));
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(QColor(Qt::blue));
  ASSERT_TRUE(img.save(good));
  QString type;
  EXPECT_EQ(CheckProfileImage(good, type), nullptr);
  EXPECT_EQ(type, Str("image/png"));

  // Named like a picture, but text inside.
  const QString fake = dir.filePath(Str("fake.png"));
  QFile f(fake);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("this is not a picture\n");
  f.close();
  EXPECT_STREQ(CheckProfileImage(fake, type), "IDS_MSG_PROFILE_IMAGE_INVALID");
  EXPECT_STREQ(CheckProfileImage(dir.filePath(Str("missing.png")), type), "IDS_MSG_PROFILE_IMAGE_INVALID");

  // Small on disk but huge when decoded.
  const QString wide = dir.filePath(Str("wide.png"));
  QImage big(kMaxImageSide + 1, 2, QImage::Format_Mono);
  big.fill(0);
  ASSERT_TRUE(big.save(wide));
  EXPECT_STREQ(CheckProfileImage(wide, type), "IDS_MSG_PROFILE_IMAGE_TOO_BIG");
  // Over the byte limit.
  const QString heavy = dir.filePath(Str("heavy.bmp"));
  QImage noisy(700, 700, QImage::Format_RGB32);
  noisy.fill(QColor(Qt::red));
  ASSERT_TRUE(noisy.save(heavy, "BMP"));  // about 1.9 MB uncompressed
  EXPECT_STREQ(CheckProfileImage(heavy, type), "IDS_MSG_PROFILE_IMAGE_TOO_BIG");
}

TEST(SettingsValues, MinutesShowUnknownAsNotUsed) {
  const struct {
    int stored, entry, saved;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {5, 3, 5}, {60, 7, 60}, {7, 0, 0}, {-3, 0, 0}, {61, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(st::MinutesToEntry(c.stored), c.entry) << c.stored;
    EXPECT_EQ(st::EntryToMinutes(st::MinutesToEntry(c.stored)), c.saved) << c.stored;
  }
  EXPECT_EQ(st::EntryToMinutes(8), 0);
}

TEST(SettingsValues, NetworkAndControlLetters) {
  // General mode depends on the depth: "J" for true colour, "Z" below; high speed is "R".
  EXPECT_EQ(st::TransferLetter(false, 16), 'Z');
  EXPECT_EQ(st::TransferLetter(false, 24), 'J');
  EXPECT_EQ(st::TransferLetter(true, 24), 'R');
  for (char c : {'J', 'Z', 'X', '\0'}) EXPECT_FALSE(st::IsHighSpeedNetwork(c)) << int(c);
  EXPECT_TRUE(st::IsHighSpeedNetwork('R'));
  EXPECT_TRUE(st::IsHighSpeedControl('D'));
  EXPECT_FALSE(st::IsHighSpeedControl('P'));
  EXPECT_FALSE(st::IsHighSpeedControl('Q'));  // anything else is graphic
  EXPECT_EQ(st::ControlLetter(false), 'P');
}

TEST(SettingsValues, QualityAndDepths) {
  const struct {
    int stored, choice, saved;
  } quality[] = {{10, 0, 10}, {90, 2, 90}, {50, 1, 50}, {75, 1, 50}, {120, 1, 50}, {5, 1, 50}, {100, 1, 50}};
  for (const auto& q : quality) {
    EXPECT_EQ(st::QualityChoice(q.stored), q.choice) << q.stored;
    EXPECT_EQ(st::QualityOfChoice(st::QualityChoice(q.stored)), q.saved) << q.stored;
  }
  const struct {
    int depth, entry;
  } pc[] = {{2, 0}, {8, 1}, {15, 2}, {16, 2}, {24, 3}, {32, 3}, {0, 3}};
  for (const auto& d : pc) EXPECT_EQ(st::PcDepthEntry(d.depth), d.entry) << d.depth;
  const struct {
    int depth, entry;
  } mobile[] = {{2, 0}, {4, 1}, {6, 2}, {8, 3}, {15, 4}, {16, 4}, {3, 4}};
  for (const auto& d : mobile) EXPECT_EQ(st::MobileDepthEntry(d.depth), d.entry) << d.depth;
  // A 16-bit screen: no true colour, a stored 24 shows and saves as 16.
  EXPECT_EQ(st::PcEntryCount(16), 3);
  EXPECT_EQ(st::PcEntryCount(8), 2);
  EXPECT_EQ(st::PcEntryCount(0), 4);
  EXPECT_EQ(st::PcDepthOfEntry(st::PcDepthEntry(st::LimitDepth(24, 16))), 16);
  EXPECT_EQ(st::LimitDepth(24, 0), 24);  // an unknown screen lowers nothing
  EXPECT_EQ(st::MobileEntryCount(16), 5);
  EXPECT_EQ(st::MobileEntryCount(8), 4);
  EXPECT_FALSE(st::QualityEnabled(true, 24));
  EXPECT_FALSE(st::QualityEnabled(false, 16));
  EXPECT_TRUE(st::QualityEnabled(false, 24));
}

TEST(SettingsValues, RecordingRowByFunctionFlags) {
  const st::RecordingRow off = st::RecordingRowFor(0x1);
  EXPECT_FALSE(off.autoEnabled);
  EXPECT_FALSE(off.autoForced);
  EXPECT_FALSE(off.folderEnabled);
  const st::RecordingRow own = st::RecordingRowFor(0x400);
  EXPECT_TRUE(own.autoEnabled);
  EXPECT_TRUE(own.folderEnabled);
  EXPECT_FALSE(own.networkFolder);
  const st::RecordingRow service = st::RecordingRowFor(0x1000 | 0x800);
  EXPECT_FALSE(service.autoEnabled);
  EXPECT_TRUE(service.autoForced);
  EXPECT_FALSE(service.folderEnabled);
  EXPECT_TRUE(service.networkFolder);
  EXPECT_EQ(st::DefaultRecordFolder(Str("/home/a/Documents/Kestrix/Helvora/")),
            Str("/home/a/Documents/Kestrix/Helvora/Recorded Files"));
  EXPECT_EQ(st::DefaultRecordFolder(Str("/d")), Str("/d/Recorded Files"));
}

}  // namespace
