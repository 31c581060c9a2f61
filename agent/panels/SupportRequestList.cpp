#include "agent/panels/SupportRequestList.h"

#include "common/TagReader.h"

#include <QDateTime>
#include <QRegularExpression>

namespace hv::waiting {

QString SupportTypeName(int type) {
  switch (type) {
    case 1: return QStringLiteral("Chat");
    case 2: return QStringLiteral("PC");
    case 4: return QStringLiteral("Mobile");
    case 6: return QStringLiteral("Video");
    default: return QStringLiteral("UnKnown");
  }
}

SupportRequestList ParseSupportRequestList(QStringView answer) {
  SupportRequestList list;
  QString result;
  if (!GetTagStr(answer, u"<RESULT>", u"</RESULT>", result)) return list;
  list.retCode = ToIntLeading(GetTag(result, u"RETCODE"));
  if (list.retCode != 100) {
    list.status = SupportRequestList::Refused;
    return list;
  }
  list.status = SupportRequestList::Ok;
  static const QStringList kTags = {QStringLiteral("supportType"), QStringLiteral("guid"),
                                    QStringLiteral("clientName"),  QStringLiteral("clientTel"),
                                    QStringLiteral("createdDt"),   QStringLiteral("waitedDt")};
  TagRecordReader reader(result, kTags);
  QStringList v;
  while (reader.Next(v)) {
    SupportRequestRow row;
    row.supportType = ToIntLeading(v.at(0));
    if (row.supportType == 0) break;
    row.guid = v.at(1).trimmed();
    if (row.guid.isEmpty()) {
      ++list.skipped;
      continue;
    }
    row.clientName = v.at(2);
    row.clientTel = v.at(3);
    row.createdDt = v.at(4);
    row.waitedDt = v.at(5);
    list.rows.append(std::move(row));
  }
  return list;
}

SupportRequestDetail ParseSupportRequestDetail(QStringView answer) {
  SupportRequestDetail d;
  d.retCode = ToIntLeading(GetTag(answer, u"RETCODE"));
  if (d.retCode != 100) return d;
  d.clientName = GetTag(answer, u"clientName");
  d.clientTel = GetTag(answer, u"clientTel");
  d.clientEmail = GetTag(answer, u"clientEmail");
  d.requestDt = GetTag(answer, u"requestDt");
  d.requestContent = GetTag(answer, u"requestContent");
  d.supportType = ToIntLeading(GetTag(answer, u"supportType"));
  return d;
}

QStringList RequestContentLines(const QString& content) {
  QString text = content;
  // The order matters: "&amp;lt;" becomes "<", as the service's own pages show it.
  // "&#xD;" is the carriage return of a line break whose line feed usually follows as it is: one
  // line break either way, never an empty line between every two lines.
  static const std::pair<const char16_t*, const char16_t*> kEntities[] = {
      {u"&#xD;", u"\r"}, {u"&quot;", u"\""}, {u"&apos;", u"'"}, {u"&amp;", u"&"}, {u"&lt;", u"<"}, {u"&gt;", u">"}};
  for (const auto& [from, to] : kEntities) text.replace(QString::fromUtf16(from), QString::fromUtf16(to));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.split(QLatin1Char('\n'));
}

qint64 TimeSortKey(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return -1;
  static const QRegularExpression kDate(
      QStringLiteral("^(\\d{4})[-./](\\d{1,2})[-./](\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
  if (const auto m = kDate.match(t); m.hasMatch()) {
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return -1;
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
  }
  static const QRegularExpression kDuration(QStringLiteral("^(?:(\\d{1,6}):)?(\\d{1,6}):(\\d{2})$"));
  if (const auto m = kDuration.match(t); m.hasMatch())
    return (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong();
  static const QRegularExpression kMinutes(QStringLiteral("^(\\d{1,9})\\s*(?:m|min|mins|minutes|분)?$"));
  if (const auto m = kMinutes.match(t); m.hasMatch()) return m.captured(1).toLongLong() * 60;
  return -1;
}

}  // namespace hv::waiting
