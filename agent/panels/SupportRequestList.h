#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

// The real-time request list's answers, read without any window: the list page's rows and one
// request's detail. Both readers take the service's text as it came and never size anything by
// the answer's own claims.
namespace hv::waiting {

// Support types of a request: 1 chat, 2 PC, 4 mobile, 6 video; any other is unknown.
QString SupportTypeName(int type);

struct SupportRequestRow {
  int supportType = 0;
  QString guid, clientName, clientTel, createdDt, waitedDt;
};

struct SupportRequestList {
  enum Status { Ok, NoResult, Refused };
  Status status = NoResult;
  int retCode = 0;
  QList<SupportRequestRow> rows;
  int skipped = 0;  // records without a guid
};

// The list page's answer: "<RESULT>" around "<RETCODE>" and one group of six tags per waiting
// customer. Read record by record, so a customer whose answer lacks a tag keeps his own values
// and the ones after him keep theirs. A record without a guid cannot be opened or started and is
// skipped; the first record whose support type is 0 (missing or not a number) ends the list.
SupportRequestList ParseSupportRequestList(QStringView answer);

struct SupportRequestDetail {
  int retCode = 0;
  QString clientName, clientTel, clientEmail, requestDt, requestContent;
  int supportType = 0;
};

// The detail page's answer (each tag once).
SupportRequestDetail ParseSupportRequestDetail(QStringView answer);

// The request content as shown: the entities the service writes replaced in the service's own
// order ("&#xD;", "&quot;", "&apos;", "&amp;", "&lt;", "&gt;"), split into lines at each line
// break (CR LF, CR or LF).
QStringList RequestContentLines(const QString& content);

// A sort key for a time the service sends as text: "YYYY-MM-DD hh:mm[:ss]" and the like as
// seconds since the epoch, durations "h:mm:ss", "mm:ss" or plain minutes as seconds. -1 when the
// text is neither (such rows sort by their text, after the ones that parse).
qint64 TimeSortKey(const QString& text);

}  // namespace hv::waiting

Q_DECLARE_METATYPE(hv::waiting::SupportRequestList)
Q_DECLARE_METATYPE(hv::waiting::SupportRequestDetail)
