/*
 * Reads launch parameters from two command-line forms into a LaunchParams: the viewer's tag
 * elements, taken from a UTF-16LE file or from the argument itself, and the chat program's
 * key-value entries, followed by an optional UTF-8 ChatData file. Every value goes through Put, so
 * across all sources the first occurrence of a key wins and an empty key is dropped. Unreadable or
 * malformed input never stops parsing; it is added to problems and the rest is still read.
 */
#include "tools/peers/LaunchParams.h"

#include <QFile>
#include <QFileInfo>

namespace hv::peers {

namespace {

bool IsNameChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

void Put(LaunchParams& into, const QString& key, const QString& value) {
  // A later duplicate is ignored rather than overwriting the stored value.
  if (key.isEmpty() || into.values.contains(key)) return;
  into.values.insert(key, value);
}

// UTF-16LE up to the first zero unit; an odd last byte is dropped.
QString DecodeUtf16File(const QByteArray& bytes) {
  const qsizetype units = bytes.size() / 2;
  QString text;
  text.reserve(units);
  for (qsizetype i = 0; i < units; ++i) {
    // Bytes pair little-endian: 0x41 then 0x00 gives unit 0x0041; each unit is appended on its
    // own, surrogate halves included.
    const char16_t unit = char16_t(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8));
    if (unit == 0) break;
    text.append(QChar(unit));
  }
  return text;
}

void ParseKeyValue(const QString& entry, LaunchParams& into) {
  QString e = entry.trimmed();
  if (e.isEmpty()) return;
  // Only one leading '/' or '-' is stripped, so "/Room:5" becomes "Room:5".
  if (e.startsWith(QLatin1Char('/')) || e.startsWith(QLatin1Char('-'))) e.remove(0, 1);
  qsizetype cut = e.indexOf(QLatin1Char('='));
  const qsizetype colon = e.indexOf(QLatin1Char(':'));
  if (cut < 0 || (colon >= 0 && colon < cut)) cut = colon;
  // A separator at position 0 means an empty key and is reported like a missing value.
  if (cut <= 0) {
    into.problems << QStringLiteral("entry without a value: \"%1\"").arg(entry.left(80));
    return;
  }
  Put(into, e.left(cut).trimmed(), e.mid(cut + 1).trimmed());
}

void ParseChatDataFile(const QString& path, LaunchParams& into) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    into.problems << QStringLiteral("cannot read the chat data file %1: %2").arg(path, file.errorString());
    return;
  }
  // A longer file is cut here without a problem being recorded.
  const QString text = QString::fromUtf8(file.read(kMaxParameterFileBytes));
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.trimmed().startsWith(QLatin1Char('#'))) continue;
    ParseKeyValue(line, into);
  }
}

}  // namespace

QString LaunchParams::FirstOf(const QStringList& keys) const {
  for (const QString& key : keys) {
    // A key present with an empty value is passed over like an absent one.
    const QString v = values.value(key);
    if (!v.isEmpty()) return v;
  }
  return {};
}

WindowHandle LaunchParams::AgentHandle() const {
  bool ok = false;
  const qint64 h = FirstOf({QStringLiteral("AGENT_HANDLE"), QStringLiteral("AgentHandle")}).toLongLong(&ok);
  // toLongLong fails on non-digits and leaves ok false; "0", negatives and values above 0x7FFFFFFF
  // also give 0.
  return ok && h > 0 && h <= 0x7FFFFFFF ? WindowHandle(h) : 0;
}

void ParseTagElements(const QString& text, LaunchParams& into) {
  int elements = 0;
  qsizetype pos = 0;
  while ((pos = text.indexOf(QLatin1Char('<'), pos)) >= 0) {
    qsizetype end = pos + 1;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    // Only '<' directly followed by name characters and then '>' opens an element: "</B>" and "<a
    // b>" fail because '/' and ' ' are not name characters.
    if (end == pos + 1 || end >= text.size() || text[end] != QLatin1Char('>')) {
      ++pos;  // a closing tag, or a '<' that is no tag
      continue;
    }
    // Unclosed elements count toward the limit as well.
    if (++elements > kMaxElements) {
      into.problems << QStringLiteral("more than %1 elements; the rest is not read").arg(kMaxElements);
      return;
    }
    const QString name = text.mid(pos + 1, end - pos - 1);
    const QString closing = QStringLiteral("</%1>").arg(name);
    // The search is case-sensitive and starts just after the opening tag, so the first matching
    // closing tag ends the value.
    const qsizetype close = text.indexOf(closing, end + 1);
    if (close < 0) {
      into.problems << QStringLiteral("element <%1> is not closed").arg(name);
    } else {
      Put(into, name, text.mid(end + 1, close - end - 1));
    }
    // With "<A><B>1</B></A>" this yields A = "<B>1</B>" and then, scanning on from inside A, B =
    // "1".
    pos = end + 1;  // go on inside the value: the session answer nests its elements
  }
}

LaunchParams ParseViewerArguments(const QStringList& arguments) {
  LaunchParams params;
  const QString prefix = QStringLiteral("-FILEDATA;");
  // Index 0 is the program itself; only the first -FILEDATA; argument is used, since every branch
  // below returns.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (!arg.startsWith(prefix, Qt::CaseInsensitive)) continue;
    QString rest = arg.mid(prefix.size());
    if (rest.endsWith(QLatin1Char(';'))) rest.chop(1);
    if (rest.contains(QLatin1Char('<'))) {  // the parameter string itself
      params.source = QStringLiteral("command line");
      ParseTagElements(rest, params);
      return params;
    }
    params.source = rest;
    QFile file(rest);
    if (rest.isEmpty() || !file.open(QIODevice::ReadOnly)) {
      params.problems << QStringLiteral("cannot read the parameter file \"%1\": %2")
                             .arg(rest, rest.isEmpty() ? QStringLiteral("no path") : file.errorString());
      return params;
    }
    if (file.size() > kMaxParameterFileBytes)
      params.problems << QStringLiteral("parameter file of %1 bytes; only the first %2 are read")
                             .arg(file.size())
                             .arg(kMaxParameterFileBytes);
    ParseTagElements(DecodeUtf16File(file.read(kMaxParameterFileBytes)), params);
    return params;
  }
  params.problems << QStringLiteral("no -FILEDATA;<path>; argument");
  return params;
}

LaunchParams ParseChatArguments(const QStringList& arguments) {
  LaunchParams params;
  params.source = QStringLiteral("command line");
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg.startsWith(QStringLiteral("--hv-"))) {
      // The value after a --hv- switch is skipped with it, so it is never read as an entry.
      ++i;  // every harness switch takes one value
      continue;
    }
    for (const QString& entry : arg.split(QLatin1Char(';'), Qt::SkipEmptyParts)) ParseKeyValue(entry, params);
  }
  const QString chatData = params.Value(QStringLiteral("ChatData"));
  // The ChatData file is read after all arguments, so through Put its keys never replace ones
  // given on the command line.
  if (!chatData.isEmpty()) ParseChatDataFile(chatData, params);
  return params;
}

}  // namespace hv::peers
