#pragma once

#include <QString>

// Grouping of a typed mobile number by the agent's language ("010-1234-5678" in Korean,
// "555-123-4567" in English). Pure text work: the standby page calls it after each digit key.
namespace hv::panels {

enum MobileFormat : int { kFormatNone = 0, kFormatKorean = 1, kFormatEnglish = 2, kFormatJapanese = 3, kFormatChinese = 4 };

// The format of a language code: its first three letters, without case ("kor", "eng", "jpn",
// "chi"); anything else is kFormatNone.
MobileFormat MobileFormatForLanguage(const QString& code);

// The text regrouped for the format. Every character but digits is dropped first (the hyphens of
// an earlier grouping and whatever was pasted in), then the groups are joined with "-", leaving
// out empty groups. A Korean number that does not start with "0" or is shorter than its prefix,
// and every text under kFormatNone, comes back unchanged.
QString FormatMobileNumber(MobileFormat format, const QString& text);

}  // namespace hv::panels
