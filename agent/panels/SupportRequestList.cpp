#include "agent/panels/SupportRequestList.h"

#include "common/TagReader.h"

#include <QDateTime>
#include <QRegularExpression>

#include <iterator>
#include <string_view>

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
  // One pass over the answer: the next tag of a record is the first '<' that opens one of the six
  // (2000 customers are 12000 tags; searching each tag's next place separately cost more than
  // everything else the list does with them). A tag met again begins the next record; a tag
  // left open ends the answer.
  static constexpr std::u16string_view kTags[] = {u"supportType", u"guid", u"clientName",
                                                  u"clientTel",   u"createdDt", u"waitedDt"};
  constexpr int kCount = int(std::size(kTags));
  const QStringView text(result);
  const qsizetype size = text.size();
  // The first opening tag at or after pos: its index and where it starts (-1: no more).
  const auto nextOpen = [&](qsizetype pos, qsizetype& at) -> int {
    for (;;) {
      at = text.indexOf(QLatin1Char('<'), pos);
      if (at < 0) return -1;
      const QStringView rest = text.mid(at + 1);
      for (int i = 0; i < kCount; ++i) {
        const QStringView name(kTags[i].data(), qsizetype(kTags[i].size()));
        if (rest.size() > name.size() && rest[0] == name[0] && rest.startsWith(name) && rest[name.size()] == QLatin1Char('>')) return i;
      }
      pos = at + 1;
    }
  };
  qsizetype pos = 0;
  bool done = false;
  while (!done) {
    QStringView v[kCount];
    bool seen[kCount] = {};
    bool any = false;
    for (;;) {
      qsizetype at = -1;
      const int best = nextOpen(pos, at);
      if (best < 0) {
        done = true;
        break;
      }
      if (seen[best]) break;  // the next record begins here
      const QStringView name(kTags[best].data(), qsizetype(kTags[best].size()));
      const qsizetype from = at + name.size() + 2;
      qsizetype end = from;
      for (;;) {  // "</name>"
        end = text.indexOf(QLatin1Char('<'), end);
        if (end < 0 || end + name.size() + 3 > size) {
          end = -1;
          break;
        }
        if (text[end + 1] == QLatin1Char('/') && text.mid(end + 2, name.size()) == name &&
            text[end + 2 + name.size()] == QLatin1Char('>'))
          break;
        ++end;
      }
      if (end < 0) {
        done = true;
        break;
      }
      v[best] = text.mid(from, end - from);
      seen[best] = true;
      any = true;
      pos = end + name.size() + 3;
    }
    if (!any) break;
    SupportRequestRow row;
    row.supportType = ToIntLeading(v[0]);
    if (row.supportType == 0) break;
    row.guid = v[1].trimmed().toString();
    if (row.guid.isEmpty()) {
      ++list.skipped;
      continue;
    }
    row.clientName = v[2].toString();
    row.clientTel = v[3].toString();
    row.createdDt = v[4].toString();
    row.waitedDt = v[5].toString();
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
  // "&#xD;" is the carriage return of a line break whose line feed usually follows as it is: one
  // line break either way, never an empty line between every two lines.
  return hv::DecodeEntitiesToLines(content).split(QLatin1Char('\n'));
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
