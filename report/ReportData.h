#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The report data page's answer and the two form bodies of the report tool. Pure text work, so
// the parse can be fuzzed and tested without a window or a network.
namespace hv::report {

// Nothing from outside is trusted to be small: the answer is cut at kMaxAnswerBytes before it
// is read, single values at kMaxValueUnits (the report text at kMaxContentUnits), and at most
// kMaxCategories categories are kept; each cut leaves a log line.
inline constexpr int kMaxAnswerBytes = 4 * 1024 * 1024;
inline constexpr int kMaxValueUnits = 1024;
inline constexpr int kMaxContentUnits = 64 * 1024;
inline constexpr int kMaxCategories = 5000;
// The report text field holds at most this many characters.
inline constexpr int kMaxReportText = 2500;

struct Category {
  QString id;
  QString name;      // every "/" already replaced by ","
  QString parentId;  // "null" when the answer has no parentId tags at all
};

struct ReportData {
  QString retCode;
  QString reportId;
  QString userName;
  QString userFullName;
  QString accessTime;
  QString clientName;
  QString clientTel;
  QString clientEmail;
  QString content;  // decoded
  QString sectionId;
  QString sectionName;
  QList<Category> categories;
};

ReportData ParseReportData(const QByteArray& answer);
// "&#xD;" -> CR, "&amp;" -> "&", "&lt;" -> "<", "&gt;" -> ">", "&quot;" -> '"', in that order.
QString DecodeContent(QString text);

// The display path of every category, in order: its parents' names and its own, joined by "/".
// A parent that names no category ends the walk (a root); a self-parent or a cycle ends it too,
// with a log line, at the category met again, and the walk never takes more steps than there are
// categories.
QStringList CategoryPaths(const QList<Category>& categories);

QString FetchBody(const QString& guid, const QString& roomId);
struct SaveFields {
  QString reportId, clientName, clientTel, clientEmail, sectionId, sectionName, content;
};
QString SaveBody(const SaveFields& f);

// The save page's answer: RETCODE and message.
struct SaveAnswer {
  QString retCode;
  QString message;
};
SaveAnswer ParseSaveAnswer(const QByteArray& answer);

}  // namespace hv::report
