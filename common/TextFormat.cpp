/*
 * Fills a printf-style text by copying it character by character and replacing each conversion it
 * recognises with the next value, in order.
 */
#include "common/TextFormat.h"

namespace hv {

QString FormatText(const QString& format, const QStringList& values) {
  static const QString kFlags = QStringLiteral("-+ #0'");
  static const QString kLengths = QStringLiteral("hlLqjzt");
  static const QString kConversions = QStringLiteral("diouxXeEfFgGaAcsSp");
  QString out;
  out.reserve(format.size() + 16);
  qsizetype next = 0;
  const qsizetype n = format.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = format.at(i);
    if (c != QLatin1Char('%')) {
      out += c;
      continue;
    }
    if (i + 1 < n && format.at(i + 1) == QLatin1Char('%')) {
      out += QLatin1Char('%');
      ++i;
      continue;
    }
    // The scan takes flags, width, precision and length letters, then needs a conversion letter.
    // With {"3"}, "%-5.2lf" becomes "3", while "%*d" keeps its "%" because "*" is not accepted.
    qsizetype j = i + 1;
    while (j < n && kFlags.contains(format.at(j))) ++j;
    while (j < n && format.at(j).isDigit()) ++j;
    if (j < n && format.at(j) == QLatin1Char('.')) {
      ++j;
      while (j < n && format.at(j).isDigit()) ++j;
    }
    while (j < n && kLengths.contains(format.at(j))) ++j;
    if (j < n && kConversions.contains(format.at(j)) && next < values.size()) {
      out += values.at(next++);
      i = j;
      continue;
    }
    out += c;  // not a conversion we can fill: the text as it stands
  }
  return out;
}

}  // namespace hv
