#pragma once

#include "agent/panels/ReservationMedia.h"

#include <QDate>
#include <QList>
#include <QString>

// The reservation list's answers and the files it leaves for the viewer: plain data, no windows.
namespace hv::reservation {

// Support types of the service's answers.
enum SupportType { TypeChat = 1, TypePc = 2, TypeMobile = 4, TypeVideo = 6 };
// "Chat", "PC", "Mobile", "Video", "UnKnown".
QString SupportTypeName(int type);
// Mobile and video reservations carry media files.
inline bool HasMedia(int type) { return type == TypeMobile || type == TypeVideo; }

// A date as the list page wants it: "yyyyMMdd".
QString DateArgument(const QDate& date);

// One row of the list.
struct ReservationRow {
  QString id, status, clientName, clientTel, reservationDt;
  int supportType = 0;
};
struct ReservationList {
  QList<ReservationRow> rows;
  int fullListSize = 0;  // the answer's FULLLISTSIZE (a claim, never used as a size)
  int skipped = 0;       // records without a reservationId
};
// Reads the list answer record by record. A FULLLISTSIZE of 0 (or none) gives no rows; a record
// without its reservationId is skipped; the rows end at the first record whose supportType is
// missing or 0.
ReservationList ParseReservationList(const QString& answer);

// The detail of one reservation.
struct ReservationDetail {
  QString id;
  QString clientName, clientTel, clientEmail, requestDt, reservationDt, requestContent;
  int supportType = 0;
  QString TypeName() const { return SupportTypeName(supportType); }
};
// The detail answer's fields; retCode is the answer's RETCODE (0 when absent).
ReservationDetail ParseReservationDetail(const QString& answer, const QString& id, int& retCode);

// The request content as it is shown: the entities "&#xD;", "&quot;", "&apos;", "&amp;",
// "&lt;", "&gt;" replaced in this order (so "&amp;lt;" shows "<"), line ends made "\n".
QString DecodeContent(QString text);

// AgentThumbnailInfo.ini in folder, section "Info", describing detail (and, with media, the
// base address and the files). Values are written on one line each: a line break the service
// put into a value would start a key of its own. False when it could not be written.
inline constexpr char kThumbnailInfoFile[] = "AgentThumbnailInfo.ini";
bool WriteThumbnailInfo(const QString& folder, const ReservationDetail& detail, const QList<MediaEntry>* media,
                        const QString& mediaUrl);

// The values of the report tool's argument string come from the service; a "<" or ">" in one
// would write tags of its own. True when none holds either.
bool ReportValuesSafe(const QStringList& values);

}  // namespace hv::reservation
