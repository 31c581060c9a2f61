#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// What the support history page reads from and sends to the service, kept apart from the
// widgets: the list, detail and transcript answers read record by record, the request bodies
// and the export address with every value encoded, the row images and the transcript text.
namespace hv::panels {

// One past support of the list answer. clientName and clientTel are optional tags of the row
// (empty when the service leaves them out); the filter searches them.
struct HistoryRow {
  int type = 0;
  QString connectDt, supportTerm, sessionId, clientName, clientTel;
};

// The tags of one connection detail, in the order of its twelve lines.
inline constexpr int kDetailLines = 12;
extern const char* const kDetailTags[kDetailLines];

struct HistoryDetail {
  QStringList values;  // kDetailLines texts, as received
};

struct ChatLine {
  QString from, to, message;
};

struct HistoryChat {
  QString name, start, end;
  QList<ChatLine> lines;
};

// The outcome of one service call: whether an answer came at all, its RETCODE (0 when the
// answer has none) and what was read from it. Only RETCODE 100 counts as an answer to show.
template <typename T>
struct HistoryAnswer {
  bool answered = false;
  int retCode = 0;
  QString error;  // why no answer came (transport), for the log
  T value{};
  bool Accepted() const { return answered && retCode == 100; }
};

// Image number of a row by support type; 0 for a type shown without an image (3).
int HistoryImage(int type);
// Mobile (4) and camera (6) supports show the model instead of the PC name.
bool IsMobileType(int type);
// The ninth line's label key for a row of this type.
const char* NinthLabelKey(int type);
// The label keys of the detail's twelve lines ("OS TYPE" is a fixed text, not a key).
QStringList DetailLabelKeys(int type);

// "yyyyMMdd", as the service wants dates.
QString HistoryDate(const QDate& date);
QString HistoryListBody(const QString& agentId, const QDate& from, const QDate& to);
QString HistoryViewBody(const QString& agentId, const QString& sessionId);
// The spreadsheet export of the range: base?agentId=..&fromDt=..&toDt=.. (values encoded).
QString HistoryExcelAddress(const QString& base, const QString& agentId, const QDate& from, const QDate& to);

int AnswerRetCode(const QString& answer);
// The list answer's rows in answer order; none when FULLLISTSIZE is 0. A row that lacks a tag
// keeps its other values (record-by-record reading).
QList<HistoryRow> ParseHistoryList(const QString& answer);
HistoryDetail ParseHistoryDetail(const QString& answer);
HistoryChat ParseHistoryChat(const QString& answer);


// The transcript's lines: per chat line the sender (two spaces in), the message (six spaces in,
// one line per line of the message) and an empty line. Texts are decoded and kept as plain
// text; markup in them is shown, never interpreted.
QStringList TranscriptLines(const QList<ChatLine>& lines);

// Whether a row passes the filter: the filter's text in the customer's name (any case), or its
// digits in the customer's phone digits ("010-1234" finds "01012345678"). An empty filter
// passes everything.
bool RowMatches(const HistoryRow& row, const QString& filter);

// Range presets: 0 today, 1 the last 7 days, 2 the last 30 days; "to" is today.
QDate PresetFrom(int preset, const QDate& today);

}  // namespace hv::panels
