#pragma once

#include <QString>
#include <QStringList>

namespace hv {

// Fills a printf-style text that comes from outside the program (a language file) with values,
// without ever handing the text to printf: each conversion (%s, %d, %u, %ld, %5.2f, ...) takes
// the next value, already formatted as text, in order; "%%" is one "%". A conversion for which
// no value is left, and anything after a "%" that is not a conversion, is shown as it stands. So
// a translation with a stray or missing placeholder shows its text and never reads past the
// values.
QString FormatText(const QString& format, const QStringList& values);

}  // namespace hv
