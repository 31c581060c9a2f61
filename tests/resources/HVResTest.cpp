/*
 * Tests the HVRes resource singleton and the PNG reader. The fixture points the program folder at
 * a temporary directory with Languages and Images subfolders. Its helpers write hvv_<code>.lng
 * files and the RESOURCE/Language value of test.ini, and each test calls Reload so the singleton
 * rereads that folder. Language choice and fallback, the mapping of UI language identifiers to
 * indexes, text lookup, product-specific files and images cut into states are all covered. The
 * tests without the fixture read the shipped files from build-given paths, and compare hv::ReadPng
 * with QImage.
 */
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "common/IniFile.h"
#include "platform/Paths.h"
#include "resources/HVRes.h"
#include "resources/PngReader.h"

namespace {

class HVResTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(m_dir.filePath(QStringLiteral("Languages")));
    QDir().mkpath(m_dir.filePath(QStringLiteral("Images")));
    // HVRes is a single shared instance that outlives each test, so every test reloads after the
    // program folder is set here.
    hv::paths::SetProgramDirForTesting(m_dir.path());
  }
  // Clears the program folder set for testing, so it does not carry over into later tests.
  void TearDown() override { hv::paths::SetProgramDirForTesting(QString()); }
  // The default body holds one key in the HELVORA section, the only section texts are read from.
  void Lang(const char* code, const QByteArray& body = "[HELVORA]\nIDS_NAME=x\n") {
    QFile f(m_dir.filePath(QStringLiteral("Languages/hvv_%1.lng").arg(QLatin1String(code))));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body);
  }
  void TestIni(const QString& language) {
    // The override lives in test.ini in the program folder, under RESOURCE/Language.
    CIniFile(m_dir.filePath(QStringLiteral("test.ini"))).SetString(QStringLiteral("RESOURCE"), QStringLiteral("Language"), language);
  }
  QTemporaryDir m_dir;
};

TEST_F(HVResTest, TestIniOverridesTheSystemLanguageAndMissingFilesFallBack) {
  Lang("eng");
  Lang("chi_sim");
  Lang("por");
  const struct {
    const char* override;
    int index;
    const char* file;
  } cases[] = {
      {"3", 3, "hvv_chi_sim.lng"},
      {"7", 7, "hvv_por.lng"},
      {"5", 1, "hvv_eng.lng"},  // French missing: English
      {"42", 1, "hvv_eng.lng"}, // unknown index uses the English file code
  };
  for (const auto& c : cases) {
    TestIni(QString::fromLatin1(c.override));
    // The override is read only on reload, so each case reloads after writing it.
    HVRes::GetInstance().Reload();
    EXPECT_EQ(HVRes::GetInstance().GetLanguage(), c.index) << c.override;
    EXPECT_TRUE(HVRes::GetInstance().LanguageFilePath().endsWith(QLatin1String(c.file))) << c.override;
  }
  // 8 and an empty value mean "no override": the system language decides.
  for (const char* ignored : {"8", ""}) {
    TestIni(QString::fromLatin1(ignored));
    HVRes::GetInstance().Reload();
    const int expected = HVRes::IndexForUiLanguage(HVRes::SystemUiLanguageId());
    // Only the English, index 3 and index 7 files exist here. Any other system index falls back to
    // 1; a system mapping to 0, for example, gives 1.
    EXPECT_EQ(HVRes::GetInstance().GetLanguage(), expected == 3 || expected == 7 ? expected : 1) << ignored;
  }
  EXPECT_EQ(HVRes::ConsoleLanguageCode(4), QStringLiteral("zh_TW"));
  EXPECT_EQ(HVRes::ProxyFileName(7), QStringLiteral("hvv_eng_proxy.lng"));
  // These static helpers need no files. Index 9 names the English file, and LanguageFileExists(9)
  // below turns true once that file is written.
  EXPECT_EQ(HVRes::LanguageFileName(9), QStringLiteral("hvv_eng.lng"));
}

TEST_F(HVResTest, NoLanguageFileMeansIndex8EmptyTextsAndAFailedStartCheck) {
  HVRes::GetInstance().Reload();
  // With no language files at all, the result is kNoLanguage instead of English.
  EXPECT_EQ(HVRes::GetInstance().GetLanguage(), HVRes::kNoLanguage);
  EXPECT_TRUE(HVRes::GetInstance().LoadStringW(QStringLiteral("IDS_NAME")).isEmpty());
  // The start check fails for the chosen index, since its file is absent.
  EXPECT_FALSE(HVRes::LanguageFileExists(HVRes::GetInstance().GetLanguage()));
  Lang("eng");
  EXPECT_TRUE(HVRes::LanguageFileExists(9));
}

TEST_F(HVResTest, UiLanguageIdentifiersMapToIndexes) {
  const struct {
    int id;
    int index;
  } cases[] = {{1042, 0}, {1041, 2}, {2052, 3}, {1028, 4}, {1036, 5}, {1034, 6}, {3082, 6},
               {20490, 6}, {1046, 7}, {2070, 7}, {1033, 1}, {1031, 1}, {21514, 1}};
  for (const auto& c : cases) EXPECT_EQ(HVRes::IndexForUiLanguage(c.id), c.index) << c.id;
}

TEST_F(HVResTest, TextsAreLookedUpByKeyWithQuotesLineBreaksAndALengthLimit) {
  // The file holds the same key in another section, a quoted text with a leading blank, an escaped
  // line break, a 600-character text and an empty font name.
  Lang("eng", "[Other]\nIDS_A=wrong\n[HELVORA]\nIDS_A=Plain text\nids_quoted=\" is waiting.\"\n"
              "IDS_LINES=one\\ntwo\nIDS_LONG=" + QByteArray(600, 'x') + "\nIDS_FONT=\n");
  TestIni(QStringLiteral("1"));
  HVRes& res = HVRes::GetInstance();
  res.Reload();
  // The lowercase key finds IDS_A, and the value comes from the HELVORA section, not from the
  // earlier one.
  EXPECT_EQ(res.LoadStringW(QStringLiteral("ids_a")), QStringLiteral("Plain text"));
  // The enclosing double quotes are removed while the blank inside them is kept.
  EXPECT_EQ(res.LoadStringW(QStringLiteral("IDS_QUOTED")), QStringLiteral(" is waiting."));
  // A backslash followed by n in the file becomes a real line break.
  EXPECT_EQ(res.LoadStringW(QStringLiteral("IDS_LINES")), QStringLiteral("one\ntwo"));
  // The 600-character text is cut to kMaxTextUnits.
  EXPECT_EQ(res.LoadStringW(QStringLiteral("IDS_LONG")).size(), HVRes::kMaxTextUnits);
  EXPECT_TRUE(res.LoadStringW(QStringLiteral("IDS_MISSING")).isEmpty());
  EXPECT_EQ(res.LanguageCode(), QStringLiteral("ENG"));
  EXPECT_FALSE(res.GetFontName().isEmpty());  // empty IDS_FONT: the system's title font
}

TEST_F(HVResTest, TavrinInstallationsUseTheirOwnTextsWhereTheyExist) {
  Lang("eng", "[HELVORA]\nIDS_NAME=standard\n");
  Lang("eng_tavrin", "[HELVORA]\nIDS_NAME=tavrin\n");
  TestIni(QStringLiteral("1"));
  // The product code in info.ini makes the product's own file win over the standard one for the
  // same key.
  CIniFile(m_dir.filePath(QStringLiteral("info.ini"))).SetString(QStringLiteral("Settings"), QStringLiteral("ProductCode"), QStringLiteral("Tavrin"));
  HVRes::GetInstance().Reload();
  EXPECT_EQ(HVRes::GetInstance().LoadStringW(QStringLiteral("IDS_NAME")), QStringLiteral("tavrin"));
}

TEST_F(HVResTest, ImagesLoadByNumberAndCutIntoStates) {
  // A 40 by 10 strip that is red except for columns 10 to 19, which are blue.
  QImage strip(40, 10, QImage::Format_ARGB32);
  strip.fill(Qt::red);
  for (int y = 0; y < 10; ++y)
    for (int x = 10; x < 20; ++x) strip.setPixelColor(x, y, Qt::blue);
  ASSERT_TRUE(strip.save(m_dir.filePath(QStringLiteral("Images/1011.png"))));
  HVRes::GetInstance().Reload();
  EXPECT_EQ(HVRes::GetInstance().GetImage(1011).size(), QSize(40, 10));
  // Cutting into 4 states gives 10-pixel-wide pieces. State 1 spans columns 10 to 19, so its
  // middle pixel is blue.
  const QImage hover = HVRes::GetInstance().GetImageState(1011, 1, 4);
  EXPECT_EQ(hover.size(), QSize(10, 10));
  EXPECT_EQ(hover.pixelColor(5, 5), QColor(Qt::blue));
  // State 4 of 4 lies beyond the strip and gives a null image; a missing number does too.
  EXPECT_TRUE(HVRes::GetInstance().GetImageState(1011, 4, 4).isNull());
  EXPECT_TRUE(HVRes::GetInstance().GetImage(9999).isNull());
}

// The shipped files: every key the console uses has a text in both languages, and a text that
// the program fills in keeps the placeholders of the English one.
TEST(ShippedLanguageFiles, HoldEveryKeyWithMatchingPlaceholders) {
  QFile list(QStringLiteral(HV_TEST_KEY_LIST));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QStringList keys = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
  // More than 250 keys are required, so an empty or cut key list cannot pass unnoticed.
  ASSERT_GT(keys.size(), 250);
  const CIniFile eng(QStringLiteral(HV_TEST_LANGUAGES "/hvv_eng.lng"));
  const CIniFile kor(QStringLiteral(HV_TEST_LANGUAGES "/hvv_kor.lng"));
  const QRegularExpression placeholder(QStringLiteral("%[sd]"));
  const auto placeholders = [&](const QString& t) {
    QStringList out;
    for (auto it = placeholder.globalMatch(t); it.hasNext();) out << it.next().captured();
    return out;
  };
  for (const QString& key : keys) {
    const QString e = eng.GetString(QStringLiteral("HELVORA"), key);
    const QString k = kor.GetString(QStringLiteral("HELVORA"), key);
    EXPECT_FALSE(e.isEmpty()) << "English: " << qPrintable(key);
    EXPECT_FALSE(k.isEmpty()) << "Korean: " << qPrintable(key);
    // The placeholder lists are compared in order, so both files need the same %s and %d in the
    // same sequence.
    EXPECT_EQ(placeholders(e), placeholders(k)) << qPrintable(key);
  }
  // At least one key is known to carry two placeholders, so the comparison above has something to
  // compare.
  EXPECT_EQ(placeholders(eng.GetString(QStringLiteral("HELVORA"), QStringLiteral("IDS_MSG_SESSION_TRANSFER_REQUEST_NOTI"))),
            QStringList({QStringLiteral("%s"), QStringLiteral("%s")}));
  // Texts shown in a yes/no box are questions.
  for (const char* key : {"IDS_MSG_SELECT_SESSION_CLOSE", "IDS_MSG_SUPPORT_REPORT_DRAFT"})
    for (const CIniFile* file : {&eng, &kor})
      EXPECT_TRUE(file->GetString(QStringLiteral("HELVORA"), QString::fromLatin1(key)).trimmed().endsWith(u'?')) << key;
}

// Every image the main window, progress window, login window, session list, tray and help window
// use is shipped.
TEST(ShippedImages, EveryUsedNumberLoads) {
  const int numbers[] = {128,  1011, 1014, 1277, 2000, 2002, 2004, 2007, 2040, 2041, 2042, 2043, 2044, 2056,
                         2058, 2059, 2060, 2061, 2062, 2063, 2064, 1260, 1261, 1262, 1263, 1264, 1265, 1266,
                         1267, 1268, 1269, 1270, 1271, 8000, 8001};
  for (int n : numbers) {
    QImage image(QStringLiteral(HV_TEST_IMAGES "/%1.png").arg(n));
    EXPECT_FALSE(image.isNull()) << n;
  }
}


// The start-up images are read through libpng directly; the result must be the very image
// QImage reads (format, pixels, colour space, resolution), so nothing on the screen changes.
TEST(PngReader, GivesTheImageQImageGives) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList files;
  for (const QString& name : QDir(QStringLiteral(HV_TEST_IMAGES)).entryList({QStringLiteral("*.png")}))
    files << QStringLiteral(HV_TEST_IMAGES "/") + name;
  ASSERT_GT(files.size(), 10);
  // Kinds the shipped files do not cover, written by Qt.
  QImage gradient(37, 23, QImage::Format_ARGB32);
  for (int y = 0; y < gradient.height(); ++y)
    for (int x = 0; x < gradient.width(); ++x) gradient.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) & 0xff, (x * 13 + y) & 0xff));
  const struct {
    const char* name;
    QImage::Format format;
  } kinds[] = {{"argb32.png", QImage::Format_ARGB32}, {"rgb32.png", QImage::Format_RGB32},
               {"rgba64.png", QImage::Format_RGBA64}, {"rgbx64.png", QImage::Format_RGBX64}};
  for (const auto& k : kinds) {
    const QString path = dir.filePath(QLatin1String(k.name));
    QImage img = gradient.convertToFormat(k.format);
    ASSERT_TRUE(img.save(path)) << k.name;
    files << path;
  }
  int direct = 0;
  for (const QString& path : files) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    bool handled = false;
    const QImage fast = hv::ReadPng(f.readAll(), &handled);
    // A file the direct reader declines is left to QImage and not compared.
    if (!handled) continue;  // read by QImage then
    ++direct;
    const QImage qt(path);
    EXPECT_EQ(fast.format(), qt.format()) << qPrintable(path);
    // Pixels are compared through QImage equality, after the formats are checked to be equal.
    EXPECT_TRUE(fast == qt) << qPrintable(path);
    EXPECT_TRUE(fast.colorSpace() == qt.colorSpace()) << qPrintable(path);
    EXPECT_EQ(fast.dotsPerMeterX(), qt.dotsPerMeterX()) << qPrintable(path);
    EXPECT_EQ(fast.dotsPerMeterY(), qt.dotsPerMeterY()) << qPrintable(path);
  }
  // Every image the main window shows before the login (title, title buttons, tabs) is direct.
  EXPECT_GE(direct, 16);

  // A cut file is a null image; a palette file is left to QImage.
  QFile icon(QStringLiteral(HV_TEST_IMAGES "/128.png"));
  ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
  const QByteArray bytes = icon.readAll();
  bool handled = false;
  // A PNG cut in half is still claimed by the direct reader, but it gives a null image.
  EXPECT_TRUE(hv::ReadPng(bytes.left(bytes.size() / 2), &handled).isNull());
  EXPECT_TRUE(handled);
  EXPECT_TRUE(hv::ReadPng(bytes.left(40), &handled).isNull());
  EXPECT_TRUE(hv::ReadPng(QByteArray("not a png at all"), &handled).isNull());
  // Bytes that are no PNG are declined, and the image is null.
  EXPECT_FALSE(handled);
  const QString palettePath = dir.filePath(QStringLiteral("palette.png"));
  ASSERT_TRUE(gradient.convertToFormat(QImage::Format_Indexed8).save(palettePath));
  QFile palette(palettePath);
  ASSERT_TRUE(palette.open(QIODevice::ReadOnly));
  EXPECT_TRUE(hv::ReadPng(palette.readAll(), &handled).isNull());
  // A palette image written by Qt is declined and left to QImage.
  EXPECT_FALSE(handled);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);  // the font database needs it
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
