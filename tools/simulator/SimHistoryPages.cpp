// The support history pages: the list of a date range (UseHistory.aspx) with a row of every
// support type, the connection detail and the chat transcript of one support (HistoryView.aspx)
// and the spreadsheet export (HistoryExcel.aspx). Configuration: "history_empty" answers an
// empty range, "history_repeat" repeats the seven rows (a long range), "history_chat_lines" sets
// the transcript's length (3 unless set); "page_retcode" refuses any of them.
#include "tools/simulator/SimService.h"

#include <QDate>

namespace {

// Wraps value in an opening and closing tag of the same name and writes it as it stands, so
// T("RETCODE", "100") gives "<RETCODE>100</RETCODE>"; any escaping has to be in the value already.
QString T(const char* tag, const QString& value) { return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), value); }

// Returns the value of the first pair with that name, or a null string when the form has none,
// which the session lookup then does not find.
QString Field(const QList<QPair<QString, QString>>& form, const char* name) {
  for (const auto& f : form)
    if (f.first == QLatin1String(name)) return f.second;
  return QString();
}

// One row of the fixed history; its text goes into the tags unchanged, so entities such as "&amp;"
// in a name reach the console as written.
struct SimHistory {
  int type;
  const char* sessionId;
  const char* connectDt;
  const char* term;
  const char* clientName;  // empty: the row has no clientName tag
  const char* clientTel;
};

// One row per support type, newest first; type 0 is in the middle (it does not end the list).
constexpr SimHistory kHistory[] = {
    {1, "HS-1", "2026-12-12 16:40:05", "00:08:12", "Kim Minji", "010-2222-3333"},
    {2, "HS-2", "2026-12-12 11:02:47", "00:21:30", "Lee Jun &amp; Co.", "02-555-0102"},
    {0, "HS-0", "2026-12-11 15:18:20", "00:03:05", "Park Soyeon", "010-9876-5432"},
    {3, "HS-3", "2026-12-10 09:45:00", "00:12:44", "Choi Dae", "031-777-1234"},
    {4, "HS-4", "2026-12-09 14:30:10", "00:17:52", "Jung Hana", "010-4444-1212"},
    {5, "HS-5", "2026-12-08 10:05:33", "00:05:41", "", ""},
    {6, "HS-6", "2026-12-07 17:55:02", "00:09:09", "Kang Yuri", "010-3030-4040"},
};

const SimHistory* Find(const QString& sessionId) {
  for (const SimHistory& h : kHistory)
    if (sessionId == QLatin1String(h.sessionId)) return &h;
  return nullptr;
}

QString ChatLines(int count) {
  static const char* kLines[][3] = {
      {"Agent Demo", "Customer", "Hello, I am Demo from Helvora support. How can I help?"},
      {"Kim Minji", "Agent Demo", "The printer says &lt;b&gt;offline&lt;/b&gt; &amp; will not print."},
      {"Agent Demo", "Kim Minji", "Thank you. Please open Settings &gt; Printers; &amp;lt; is fine. Then tell me what you see."},
  };
  QString text;
  for (int i = 0; i < count; ++i) {
    const auto& l = kLines[i % 3];
    QString message = QString::fromUtf8(l[2]);
    // Past the first three, every fifth message runs over two lines.
    if (i >= 3) message = QStringLiteral("Line %1: ").arg(i + 1) + message + (i % 5 == 0 ? QStringLiteral("&#xD;(continued)") : QString());
    text += T("from", QString::fromUtf8(l[0])) + T("to", QString::fromUtf8(l[1])) + T("message", message);
  }
  return text;
}

}  // namespace

bool SimService::HistoryPage(const QString& page, const SimRequest& req, SimResponse& out) const {
  // The export answers from the fixed rows whether or not a token is known, and its closing Range
  // row echoes the query's fromDt and toDt, empty when absent.
  if (page == QLatin1String("HistoryExcel.aspx")) {
    const auto query = DecodeForm(req.query.toUtf8());
    out.contentType = "application/vnd.ms-excel";
    QString csv = QStringLiteral("Start,Support time,Type,Customer\r\n");
    // Names are written unquoted, so HS-5's row ends with a comma and "Lee Jun &amp; Co." keeps
    // its entity.
    for (const SimHistory& h : kHistory)
      csv += QStringLiteral("%1,%2,%3,%4\r\n").arg(QLatin1String(h.connectDt), QLatin1String(h.term)).arg(h.type)
                 .arg(QString::fromUtf8(h.clientName));
    csv += QStringLiteral("Range,%1,%2\r\n").arg(Field(query, "fromDt"), Field(query, "toDt"));
    out.body = csv.toUtf8();
    return true;
  }
  const bool list = page == QLatin1String("UseHistory.aspx");
  // False tells the caller that the page is none of the three handled here.
  if (!list && page != QLatin1String("HistoryView.aspx")) return false;
  const auto form = DecodeForm(req.body);
  // The token is the posted form's agentId; an unknown one answers 9999 for both the list and the
  // detail.
  if (!m_sessions.contains(Field(form, "agentId"))) {
    out.body = T("RETCODE", QStringLiteral("9999")).toUtf8();
    return true;
  }
  QString text = T("RETCODE", QStringLiteral("100"));
  if (list) {
    const bool empty = m_config.value(QStringLiteral("history_empty")).toBool();
    // A missing or non-numeric history_repeat gives 1, and zero or less is raised to 1; repeat 3
    // gives 21 rows and FULLLISTSIZE 21, while history_empty answers size 0 and no rows whatever
    // repeat says.
    const int repeat = qBound(1, m_config.value(QStringLiteral("history_repeat")).toInt(1), 10000);
    text += T("FULLLISTSIZE", QString::number(empty ? 0 : int(std::size(kHistory)) * repeat)) +
            T("PAGESIZE", QStringLiteral("0"));
    for (int round = 0; !empty && round < repeat; ++round)
      for (const SimHistory& h : kHistory) {
        text += T("supportType", QString::number(h.type)) + T("connectDt", QString::fromUtf8(h.connectDt)) +
                T("supportTerm", QString::fromUtf8(h.term)) + T("sessionId", QString::fromUtf8(h.sessionId));
        // The row without a name (HS-5) leaves out both clientName and clientTel.
        if (*h.clientName) text += T("clientName", QString::fromUtf8(h.clientName)) + T("clientTel", QString::fromUtf8(h.clientTel));
      }
    out.body = text.toUtf8();
    return true;
  }
  // An unknown sessionId in the detail answers 991 rather than 9999.
  const SimHistory* h = Find(Field(form, "sessionId"));
  if (!h) {
    out.body = T("RETCODE", QStringLiteral("991")).toUtf8();
    return true;
  }
  const QString start = QString::fromUtf8(h->connectDt);
  // The first 11 characters are the date and its space, so "2026-12-12 16:40:05" closes at
  // "2026-12-12 17:59:59".
  const QString end = start.left(11) + QStringLiteral("17:59:59");
  text += T("userFullname", QStringLiteral("Agent Demo"));
  // Type 1 answers a chat transcript whose length is history_chat_lines, 3 when missing, bounded
  // to 0..200000.
  if (h->type == 1) {
    const int lines = qBound(0, m_config.value(QStringLiteral("history_chat_lines")).toInt(3), 200000);
    text += T("connectDt", start) + T("closeDt", end) + ChatLines(lines);
  } else {
    // Types 4 and 6 report a phone's OS and model name; every other type reports the desktop
    // values.
    const bool mobile = h->type == 4 || h->type == 6;
    text += T("operatorIp", QStringLiteral("192.0.2.10")) + T("operatorOs", QStringLiteral("Debian GNU/Linux 12")) +
            T("connectDt", start) + T("closeDt", end) + T("status", QStringLiteral("Completed")) +
            T("clientOs", mobile ? QStringLiteral("Android 14") : QStringLiteral("Windows 11 Pro")) +
            T("ctrlCode", QStringLiteral("Full control")) +
            T("clientPcname", mobile ? QStringLiteral("SM-S921N") : QStringLiteral("OFFICE-PC-07")) +
            T("clientLocalIp", QStringLiteral("10.0.0.23")) + T("clientRemoteIp", QStringLiteral("198.51.100.7")) +
            T("clientMac", QStringLiteral("00-1A-2B-3C-4D-5E"));
  }
  out.body = text.toUtf8();
  return true;
}
