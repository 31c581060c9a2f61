/*
 * Pulls values out of the service's tag answers by plain text search, with the small text helpers
 * that go with them: leading-integer parsing, splitting and entity decoding. GetTag builds "<tag>"
 * and "</tag>" and hands them to GetTagStr, while GetTagArray and TagRecordReader walk a position
 * forward through the same text for repeated tags. TagRecordReader keeps m_pos and the cached hit
 * of each tag across calls, so each Next continues where the last record ended.
 */
#include "common/TagReader.h"

#include <climits>

namespace hv {

bool GetTagStr(QStringView text, QStringView open, QStringView close, QString& value) {
  value.clear();
  if (text.isEmpty() || open.isEmpty() || close.isEmpty()) return false;
  const qsizetype start = text.indexOf(open);
  if (start < 0) return false;
  const qsizetype from = start + open.size();
  // The close is searched only from the end of the open tag: for "x<a>1</a>", start is 1, from is
  // 4, end is 5, and the value is "1".
  const qsizetype end = text.indexOf(close, from);
  if (end < 0) return false;
  value = text.mid(from, end - from).toString();
  return true;
}

QString GetTag(QStringView text, QStringView tag) {
  if (text.isEmpty() || tag.isEmpty()) return QString();
  const QString open = QLatin1Char('<') + tag.toString() + QLatin1Char('>');
  const QString close = QLatin1String("</") + tag.toString() + QLatin1Char('>');
  QString value;
  GetTagStr(text, open, close, value);
  return value;
}

void GetTagArray(QStringView text, QStringView tag, QStringList& list) {
  if (text.isEmpty() || tag.isEmpty()) return;
  const QString open = QLatin1Char('<') + tag.toString() + QLatin1Char('>');
  const QString close = QLatin1String("</") + tag.toString() + QLatin1Char('>');
  const qsizetype n = tag.size();
  qsizetype p = 0;
  // Example with tag "id" (n = 2) and text "</id><id>3</id>": first o = 5, c = 0, so no value and
  // p = 4; then o = 5, c = 10, the value is the text from 9 of length 1, "3", and p = 14.
  while (p <= text.size()) {
    const qsizetype o = text.indexOf(open, p);
    if (o < 0) break;
    const qsizetype c = text.indexOf(close, p);
    if (c < 0) break;
    // A closing tag before its opening one gives no value (the service's reader would take a
    // negative length here); the walk still moves on past that closing tag.
    if (c >= o + n + 2) list.append(text.mid(o + n + 2, c - o - n - 2).toString());
    p = c + n + 2;
  }
}

TagRecordReader::TagRecordReader(QStringView text, const QStringList& tags) : m_text(text) {
  for (const QString& t : tags) {
    m_open.append(QLatin1Char('<') + t + QLatin1Char('>'));
    m_close.append(QLatin1String("</") + t + QLatin1Char('>'));
    // An empty tag is marked gone at once, so its "<>" is never searched and its slot in every
    // record stays empty.
    m_next.append(t.isEmpty() ? -1 : -2);
  }
}

qsizetype TagRecordReader::NextOpen(qsizetype i) {
  qsizetype& n = m_next[i];
  if (n == -1) return -1;  // gone for good
  // A cached hit still at or after m_pos is reused; a miss stores -1, which stays final because
  // m_pos only grows over text that never changes.
  if (n == -2 || n < m_pos) n = m_text.indexOf(m_open[i], m_pos);
  return n;
}

bool TagRecordReader::Next(QStringList& values) {
  values.clear();
  if (m_done || m_open.isEmpty()) return false;
  QList<bool> seen(m_open.size(), false);
  bool any = false;
  for (;;) {
    qsizetype best = -1;
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_open.size(); ++i) {
      const qsizetype o = NextOpen(i);
      // The earliest opening tag of any name wins, so values are taken in the order they stand in
      // the text, whatever the order of the tags given.
      if (o >= 0 && (at < 0 || o < at)) {
        at = o;
        best = i;
      }
    }
    if (best < 0) {
      m_done = true;
      break;
    }
    // m_pos is not moved here, so the next call starts with this repeated tag. Example with tags
    // {guid, clientName} and text "<guid>1</guid><guid>2</guid><clientName>b</clientName>": the
    // first call gives {"1", ""}, the second {"2", "b"}, the third false.
    if (seen[best]) break;  // the next record begins here
    const qsizetype from = at + m_open[best].size();
    const qsizetype end = m_text.indexOf(m_close[best], from);
    // The values already read in this record are still returned; only the calls after it give
    // false.
    if (end < 0) {
      m_done = true;
      break;
    }
    if (!any) values = QStringList(m_open.size(), QString());
    values[best] = m_text.mid(from, end - from).toString();
    seen[best] = true;
    any = true;
    m_pos = end + m_close[best].size();
  }
  if (!any) values.clear();
  return any;
}

int ToIntLeading(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') ||
                             text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  long long v = 0;
  for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
    v = v * 10 + (text[i].unicode() - '0');
    // Holding v at INT_MAX + 1 keeps the long long from overflowing on long digit runs and still
    // lets "-2147483648" end exactly at INT_MIN; "  -99999999999x" clamps to INT_MIN, "+12abc"
    // gives 12.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

QStringList SplitString(const QString& text, QChar separator) {
  // QString::split would turn an empty text into one empty piece; here it gives no pieces, while
  // "a,,b" still gives "a", "", "b".
  if (text.isEmpty()) return {};
  return text.split(separator);
}

QString DecodeEntities(QStringView text) {
  // In this order, each over the whole text: the service escapes some values twice over, and
  // "&amp;lt;" has to end as "<" (and "&#xD;" comes first, so "&amp;#xD;" stays a text).
  QString out = text.toString();
  out.replace(QLatin1String("&#xD;"), QLatin1String("\r"));
  out.replace(QLatin1String("&quot;"), QLatin1String("\""));
  out.replace(QLatin1String("&apos;"), QLatin1String("'"));
  out.replace(QLatin1String("&amp;"), QLatin1String("&"));
  out.replace(QLatin1String("&lt;"), QLatin1String("<"));
  out.replace(QLatin1String("&gt;"), QLatin1String(">"));
  return out;
}

QString DecodeEntitiesToLines(QStringView text) {
  QString out = DecodeEntities(text);
  // The pair is replaced before lone "\r", so "&#xD;\n" becomes "\r\n" and then a single "\n"
  // instead of two.
  out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

}  // namespace hv
