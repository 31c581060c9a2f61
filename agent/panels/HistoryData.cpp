/*
 * Builds the form bodies and the address for the service's history calls and turns its tag answers
 * into list rows, detail values and chat transcripts. The list body, the view body and the export
 * address share HistoryDate's compact dates. ParseHistoryList and ParseHistoryChat read repeated
 * records through TagRecordReader, while ParseHistoryDetail reads kDetailTags in order so its
 * values line up with DetailLabelKeys. RowMatches and PresetFrom serve the list's filter and its
 * date range.
 */
#include "agent/panels/HistoryData.h"

#include "common/FormBody.h"
#include "common/TagReader.h"

namespace hv::panels {

// Order matters: the i-th value is shown beside DetailLabelKeys' i-th label, and the ninth is
// labelled by NinthLabelKey.
const char* const kDetailTags[kDetailLines] = {"userFullname", "operatorIp",   "operatorOs",    "connectDt",
                                               "closeDt",      "status",       "clientOs",      "ctrlCode",
                                               "clientPcname", "clientLocalIp", "clientRemoteIp", "clientMac"};

int HistoryImage(int type) {
  switch (type) {
    case 1: return 2053;  // chat
    case 2: return 2051;  // remote control of a PC
    case 3: return 0;
    case 4: return 2052;  // mobile
    case 6: return 2050;  // camera
    default: return 2086;
  }
}

// Types 4 and 6 carry the mobile-style ninth label.
bool IsMobileType(int type) { return type == 4 || type == 6; }

const char* NinthLabelKey(int type) { return IsMobileType(type) ? "IDS_MOBILE_MODEL" : "IDS_CUSTOMER_PC_NAME"; }

QStringList DetailLabelKeys(int type) {
  return {QStringLiteral("IDS_REP1"),         QStringLiteral("IDS_REP_IP"),
          QStringLiteral("OS TYPE"),          QStringLiteral("IDS_TIME_START"),
          QStringLiteral("IDS_END_TIME"),     QStringLiteral("IDS_STATUS2"),
          QStringLiteral("IDS_CUSTOMER_OS"),  QStringLiteral("IDS_CONTROL_PERMISSION"),
          QLatin1String(NinthLabelKey(type)), QStringLiteral("IDS_CUSTOMER_LOCAL_IP"),
          QStringLiteral("IDS_CUSTOMER_GLOBAL_IP"), QStringLiteral("IDS_CUSTOMER_MAC")};
}

QString HistoryDate(const QDate& date) {
  // A four-digit year, then a two-digit month and day, all zero-padded and without separators.
  return QString::asprintf("%.4d%.2d%.2d", date.year(), date.month(), date.day());
}

QString HistoryListBody(const QString& agentId, const QDate& from, const QDate& to) {
  return FormBody()
      .Add("agentId", agentId)
      .Add("fromDt", HistoryDate(from))
      .Add("toDt", HistoryDate(to))
      .Add("pageSize", 0)
      .Text();
}

QString HistoryViewBody(const QString& agentId, const QString& sessionId) {
  return FormBody().Add("agentId", agentId).Add("sessionId", sessionId).Text();
}

QString HistoryExcelAddress(const QString& base, const QString& agentId, const QDate& from, const QDate& to) {
  const QString query = FormBody()
                            .Add("agentId", agentId)
                            .Add("fromDt", HistoryDate(from))
                            .Add("toDt", HistoryDate(to))
                            .Text();
  // The query joins with '&' when base already holds a '?', otherwise with '?'.
  return base + (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query;
}

int AnswerRetCode(const QString& answer) { return ToIntLeading(GetTag(answer, u"RETCODE")); }

QList<HistoryRow> ParseHistoryList(const QString& answer) {
  QList<HistoryRow> rows;
  // A zero FULLLISTSIZE ends the parse with no rows, before any record is read.
  if (ToIntLeading(GetTag(answer, u"FULLLISTSIZE")) == 0) return rows;
  TagRecordReader reader(answer, {QStringLiteral("supportType"), QStringLiteral("connectDt"),
                                  QStringLiteral("supportTerm"), QStringLiteral("sessionId"),
                                  QStringLiteral("clientName"), QStringLiteral("clientTel")});
  QStringList v;
  // Each record gives the six values in the order listed; only clientName has its entities
  // decoded.
  while (reader.Next(v)) {
    HistoryRow r;
    r.type = ToIntLeading(v[0]);
    r.connectDt = v[1];
    r.supportTerm = v[2];
    r.sessionId = v[3];
    r.clientName = DecodeEntities(v[4]);
    r.clientTel = v[5];
    rows.append(r);
  }
  return rows;
}

HistoryDetail ParseHistoryDetail(const QString& answer) {
  HistoryDetail d;
  // Values are appended in kDetailTags order, one for each tag.
  for (const char* tag : kDetailTags) d.values << GetTag(answer, QString::fromLatin1(tag));
  return d;
}

HistoryChat ParseHistoryChat(const QString& answer) {
  HistoryChat c;
  c.name = GetTag(answer, u"userFullname");
  c.start = GetTag(answer, u"connectDt");
  c.end = GetTag(answer, u"closeDt");
  // The single tags stand before the first chat line; the lines are read from there on, so a
  // closeDt could never be taken for part of a line.
  TagRecordReader reader(answer, {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("message")});
  QStringList v;
  while (reader.Next(v)) c.lines.append({v[0], v[1], v[2]});
  return c;
}

namespace {

// A text's lines without carriage returns; one line for an empty text.
QStringList LinesOf(const QString& text) {
  QString t = text;
  // "\r\n" is replaced first so it becomes one break, not two; "a\r\nb\rc" gives a, b, c.
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t.split(QLatin1Char('\n'));
}

}  // namespace

QStringList TranscriptLines(const QList<ChatLine>& lines) {
  // Each chat line yields an indented sender line, the message's lines indented further, then a
  // spacer line; the reserve counts three per entry.
  QStringList out;
  out.reserve(lines.size() * 3);
  for (const ChatLine& l : lines) {
    // A sender is one line whatever it holds.
    out << QStringLiteral("  ") + DecodeEntitiesToLines(l.from).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char(' ');
    for (const QString& m : LinesOf(DecodeEntities(l.message))) out << QStringLiteral("      ") + m + QLatin1Char(' ');
    out << QStringLiteral(" ");
  }
  return out;
}

namespace {

// Keeps only digit characters: "(02) 555-1234" gives "025551234".
QString Digits(const QString& text) {
  QString d;
  for (QChar c : text)
    if (c.isDigit()) d += c;
  return d;
}

}  // namespace

bool RowMatches(const HistoryRow& row, const QString& filter) {
  const QString f = filter.trimmed();
  // An empty or blank filter matches every row; a name is matched without regard to case.
  if (f.isEmpty()) return true;
  if (row.clientName.contains(f, Qt::CaseInsensitive)) return true;
  const QString digits = Digits(f);
  // Only a filter made of a phone number's characters searches the phone.
  bool phoneLike = !digits.isEmpty();
  // Any character other than digits, '-', space, '+', '(' or ')' turns the phone search off:
  // "555-12" looks for "55512" in the phone's digits, while "a5" only searches names.
  for (QChar c : f)
    if (!c.isDigit() && c != QLatin1Char('-') && c != QLatin1Char(' ') && c != QLatin1Char('+') &&
        c != QLatin1Char('(') && c != QLatin1Char(')'))
      phoneLike = false;
  return phoneLike && Digits(row.clientTel).contains(digits);
}

QDate PresetFrom(int preset, const QDate& today) {
  switch (preset) {
    // Preset 0 is today only, 1 goes back 7 days, any other value 30.
    case 0: return today;
    case 1: return today.addDays(-7);
    default: return today.addDays(-30);
  }
}

}  // namespace hv::panels
