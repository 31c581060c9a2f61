#include "agent/panels/MobileNumber.h"

#include <gtest/gtest.h>

using namespace hv::panels;

TEST(MobileNumber, GroupsByLanguage) {
  struct Case {
    MobileFormat format;
    const char* typed;
    const char* shown;
  } cases[] = {
      // Korean: mobile, Seoul, regional, the 070 service, short Seoul.
      {kFormatKorean, "01012345678", "010-1234-5678"},
      {kFormatKorean, "0212345678", "02-1234-5678"},
      {kFormatKorean, "0311234567", "031-123-4567"},
      {kFormatKorean, "0701234567", "070-123-4567"},
      {kFormatKorean, "021234567", "02-123-4567"},
      // Longer prefixes: 013x, 014xx and the international 003xx / 007xx.
      {kFormatKorean, "01311234567", "0131-123-4567"},
      {kFormatKorean, "00312345678", "00312-345-678"},
      {kFormatKorean, "0012345", "001-234-5"},
      // A digit typed into a number already grouped regroups from the digits.
      {kFormatKorean, "010-1234-567", "010-123-4567"}, {kFormatKorean, "010-123-45678", "010-1234-5678"},
      {kFormatKorean, "010-123", "010-123"},
      {kFormatEnglish, "5551234567", "555-123-4567"},
      {kFormatEnglish, "555-123-45678", "555-123-45678"},
      {kFormatEnglish, "55512", "555-12"},
      {kFormatJapanese, "09012345678", "090-1234-5678"},
      {kFormatJapanese, "0312345678", "031-2345-678"},
      {kFormatChinese, "13812345678", "138-1234-5678"},
      {kFormatChinese, "1381234567", "138-1234-567"},
      // Pasted text with other characters keeps only the digits.
      {kFormatEnglish, " (555) 123.4567 ", "555-123-4567"},
      {kFormatKorean, "010 1234 5678\n", "010-1234-5678"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatMobileNumber(c.format, QString::fromUtf8(c.typed)), QString::fromUtf8(c.shown)) << c.typed;
}

TEST(MobileNumber, LeavesAloneWhatItDoesNotFormat) {
  // Korean numbers must start with 0 and be at least as long as their prefix; no language, no change.
  EXPECT_EQ(FormatMobileNumber(kFormatKorean, QStringLiteral("1012345678")), QStringLiteral("1012345678"));
  EXPECT_EQ(FormatMobileNumber(kFormatKorean, QStringLiteral("0031")), QStringLiteral("0031"));
  EXPECT_EQ(FormatMobileNumber(kFormatNone, QStringLiteral("01012345678")), QStringLiteral("01012345678"));
}

TEST(MobileNumber, LanguageByItsFirstThreeLetters) {
  EXPECT_EQ(MobileFormatForLanguage(QStringLiteral("KOR")), kFormatKorean);
  EXPECT_EQ(MobileFormatForLanguage(QStringLiteral("english")), kFormatEnglish);
  EXPECT_EQ(MobileFormatForLanguage(QStringLiteral("Jpn")), kFormatJapanese);
  EXPECT_EQ(MobileFormatForLanguage(QStringLiteral("chi")), kFormatChinese);
  EXPECT_EQ(MobileFormatForLanguage(QStringLiteral("deu")), kFormatNone);
  EXPECT_EQ(MobileFormatForLanguage(QString()), kFormatNone);
}
