/*
 * Regroups a typed phone number by the agent's language: a language code picks a format, the text
 * is reduced to digits, and the digits are split into up to three groups joined by hyphens. Korean
 * numbers take their first group's length from the leading digits; the other formats always start
 * with three digits.
 */
#include "agent/panels/MobileNumber.h"

#include <QStringList>

namespace hv::panels {

MobileFormat MobileFormatForLanguage(const QString& code) {
  // Only the first three letters count, in any case, so "KOR-x" gives the Korean format.
  const QString head = code.left(3).toLower();
  if (head == QLatin1String("kor")) return kFormatKorean;
  if (head == QLatin1String("eng")) return kFormatEnglish;
  if (head == QLatin1String("jpn")) return kFormatJapanese;
  if (head == QLatin1String("chi")) return kFormatChinese;
  return kFormatNone;
}

namespace {

QString DigitsOf(const QString& text) {
  QString digits;
  digits.reserve(text.size());
  for (QChar c : text)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  return digits;
}

// "01012345678" with 3 and 4 gives "010", "1234", "5678" and so "010-1234-5678"; "010" alone gives
// "010", since empty groups are dropped.
QString Join(const QString& digits, qsizetype first, qsizetype middle) {
  QStringList groups{digits.left(first), digits.mid(first, middle), digits.mid(first + middle)};
  groups.removeAll(QString());
  return groups.join(QLatin1Char('-'));
}

// Area or carrier prefix of a Korean number: international 00x, mobile 01x, Seoul 02, the
// 0x0 service numbers (070, 080) and the three-digit regional codes.
qsizetype KoreanPrefix(const QString& d) {
  // A null QChar matches no digit test below, so short input falls to the default length of 3.
  const QChar second = d.size() > 1 ? d[1] : QChar();
  const QChar third = d.size() > 2 ? d[2] : QChar();
  if (second == QLatin1Char('0')) {
    if (third == QLatin1Char('3') || third == QLatin1Char('7')) return 5;
    return 3;
  }
  if (second == QLatin1Char('1')) {
    if (third == QLatin1Char('3')) return 4;
    if (third == QLatin1Char('4')) return 5;
    return 3;
  }
  if (third == QLatin1Char('0')) return 3;
  if (second == QLatin1Char('2')) return 2;
  return 3;
}

}  // namespace

QString FormatMobileNumber(MobileFormat format, const QString& text) {
  const QString d = DigitsOf(text);
  switch (format) {
    case kFormatKorean: {
      if (!d.startsWith(QLatin1Char('0'))) return text;
      const qsizetype prefix = KoreanPrefix(d);
      // "01" needs a prefix of 3, so the text comes back unchanged.
      if (d.size() < prefix) return text;
      const qsizetype rest = d.size() - prefix;
      // "0212345678" has prefix 2 and eight digits left, giving "02-1234-5678"; "0101234567"
      // leaves seven, giving "010-123-4567".
      const qsizetype middle = rest > 7 ? 4 : (rest >= 4 ? 3 : 0);
      return Join(d, prefix, middle);
    }
    case kFormatEnglish:
      // "5551234567" gives "555-123-4567"; "55512" has only two digits after the first group, so
      // it becomes "555-12".
      return Join(d, 3, d.size() - 3 > 3 ? 3 : 0);
    case kFormatJapanese:
    case kFormatChinese:
      return Join(d, 3, d.size() - 3 > 4 ? 4 : 0);
    case kFormatNone:
    default:
      return text;
  }
}

}  // namespace hv::panels
