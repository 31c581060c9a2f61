/*
 * Parses the reservation service's tag answers into list rows and a detail record, and writes a
 * detail out as an ini file for the viewer. The list parser cuts the answer at each reservationId
 * tag and reads every piece with TagRecordReader, so a record's fields are never paired with a
 * neighbour's id. WriteThumbnailInfo writes through QSaveFile, so the file is replaced only when
 * commit succeeds.
 */
#include "agent/panels/ReservationData.h"

#include "common/TagReader.h"

#include <QDir>
#include <QSaveFile>

namespace hv::reservation {

QString SupportTypeName(int type) {
  switch (type) {
    case TypeChat: return QStringLiteral("Chat");
    case TypePc: return QStringLiteral("PC");
    case TypeMobile: return QStringLiteral("Mobile");
    case TypeVideo: return QStringLiteral("Video");
    default: return QStringLiteral("UnKnown");
  }
}

QString DateArgument(const QDate& date) {
  // Zero-padded, so every date gives exactly eight digits.
  return QString::asprintf("%04d%02d%02d", date.year(), date.month(), date.day());
}

ReservationList ParseReservationList(const QString& answer) {
  ReservationList list;
  list.fullListSize = ToIntLeading(GetTag(answer, u"FULLLISTSIZE"));
  // A FULLLISTSIZE of 0, or none at all, ends parsing before any record is read.
  if (list.fullListSize == 0) return list;
  static const QStringList kTags = {QStringLiteral("reservationId"), QStringLiteral("status"),
                                    QStringLiteral("clientName"),    QStringLiteral("clientTel"),
                                    QStringLiteral("reservationDt"), QStringLiteral("supportType")};
  // Each reservation begins with its id: the answer is cut before every "<reservationId>", so a
  // record that lacks its id stays in the piece of the record before it (and is skipped there)
  // instead of taking the next record's id.
  const QLatin1String open("<reservationId>");
  QList<QStringView> pieces;
  const QStringView text(answer);
  qsizetype start = 0;
  // The search starts at 1 so that an answer beginning with the tag does not give an empty first
  // piece; each tag found closes the piece before it.
  for (qsizetype at = text.indexOf(open, 1); at >= 0; at = text.indexOf(open, at + open.size())) {
    pieces.append(text.mid(start, at - start));
    start = at;
  }
  // The tail from the last tag to the end is the final piece; with no tag at all, the whole answer
  // is one piece.
  pieces.append(text.mid(start));
  for (const QStringView piece : pieces) {
    TagRecordReader reader(piece, kTags);
    QStringList v;
    while (reader.Next(v)) {
      const int type = ToIntLeading(v.at(5));
      // Returning here also drops every later piece, so the list stops at the first record with a
      // support type of 0 or none.
      if (type == 0) return list;  // the rows end at the first record without a support type
      // A blank id only raises skipped; for kept rows the id is trimmed, while the other values
      // stay as read.
      if (v.at(0).trimmed().isEmpty()) {
        ++list.skipped;
        continue;
      }
      list.rows.append({v.at(0).trimmed(), v.at(1), v.at(2), v.at(3), v.at(4), type});
    }
  }
  return list;
}

ReservationDetail ParseReservationDetail(const QString& answer, const QString& id, int& retCode) {
  // retCode is always set; fields missing from the answer stay as GetTag returns them.
  retCode = ToIntLeading(GetTag(answer, u"RETCODE"));
  ReservationDetail d;
  d.id = id;
  d.clientName = GetTag(answer, u"clientName");
  d.clientTel = GetTag(answer, u"clientTel");
  d.clientEmail = GetTag(answer, u"clientEmail");
  d.requestDt = GetTag(answer, u"requestDt");
  d.reservationDt = GetTag(answer, u"reservationDt");
  d.supportType = ToIntLeading(GetTag(answer, u"supportType"));
  d.requestContent = GetTag(answer, u"requestContent");
  return d;
}

QString DecodeContent(QString text) { return hv::DecodeEntitiesToLines(text); }

namespace {
QString OneLine(QString value) {
  value.replace(QLatin1Char('\r'), QLatin1Char(' '));
  value.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return value;
}
}  // namespace

bool WriteThumbnailInfo(const QString& folder, const ReservationDetail& d, const QList<MediaEntry>* media,
                        const QString& mediaUrl) {
  // Without a folder, nothing is written.
  if (folder.isEmpty()) return false;
  QString contents = d.requestContent;
  contents.remove(QLatin1Char('\r'));
  // Line ends in the content become "|$" so it fits on the Contents line: "a\r\nb" becomes "a|$b".
  contents.replace(QLatin1Char('\n'), QLatin1String("|$"));
  // FullPath is the absolute folder in native form, ending with a separator.
  const QString full = QDir::toNativeSeparators(QDir(folder).absolutePath()) + QDir::separator();
  QList<QPair<QString, QString>> keys = {
      {QStringLiteral("name"), d.clientName},       {QStringLiteral("Phone"), d.clientTel},
      {QStringLiteral("Email"), d.clientEmail},     {QStringLiteral("SubsDate"), d.requestDt},
      {QStringLiteral("ResvTime"), d.reservationDt}, {QStringLiteral("SupportType"), d.TypeName()},
      {QStringLiteral("Contents"), contents},       {QStringLiteral("ReservationID"), d.id}};
  // With media, url comes before FullPath and Count and the numbered entries follow it; without
  // media, only the eight detail keys and FullPath are written.
  if (media) keys.append({QStringLiteral("url"), mediaUrl});
  keys.append({QStringLiteral("FullPath"), full});
  if (media) {
    keys.append({QStringLiteral("Count"), QString::number(media->size())});
    for (int i = 0; i < media->size(); ++i) {
      // Entries are numbered from 0: two files give FileName_0, FileType_0, FileName_1 and
      // FileType_1.
      keys.append({QStringLiteral("FileName_%1").arg(i), media->at(i).name});
      keys.append({QStringLiteral("FileType_%1").arg(i), QString::number(media->at(i).fileType)});
    }
  }
  QString text = QStringLiteral("[Info]\n");
  // Every value goes through OneLine, so a stray "\r" or "\n" becomes a space and cannot start a
  // key of its own.
  for (const auto& [key, value] : keys) text += key + QLatin1Char('=') + OneLine(value) + QLatin1Char('\n');
  QSaveFile file(QDir(folder).filePath(QLatin1String(kThumbnailInfoFile)));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  // The commit's result is the answer: false leaves any earlier file as it was.
  return file.commit();
}

bool ReportValuesSafe(const QStringList& values) {
  // A single "<" or ">" in any value fails the whole list; an empty list passes.
  for (const QString& v : values)
    if (v.contains(QLatin1Char('<')) || v.contains(QLatin1Char('>'))) return false;
  return true;
}

}  // namespace hv::reservation
