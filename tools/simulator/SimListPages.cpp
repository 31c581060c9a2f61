// The decoding of multipart bodies (the file box upload, the profile save) for the request log.
// The favorites pages are in SimFavoritePages.cpp, the reservation media in SimReservationPages.cpp.
#include "tools/simulator/SimService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The value of a header parameter ("boundary=..", "name=\"..\"").
QByteArray Param(const QByteArray& header, const QByteArray& key) {
  for (QByteArray part : header.split(';')) {
    part = part.trimmed();
    if (!part.toLower().startsWith(key + '=')) continue;
    QByteArray v = part.mid(key.size() + 1).trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
    return v;
  }
  return QByteArray();
}

}  // namespace

bool SimService::DecodeMultipart(const QByteArray& contentType, const QByteArray& body, QJsonArray& fields,
                                 QJsonArray& files) {
  if (!contentType.trimmed().toLower().startsWith("multipart/form-data")) return false;
  const QByteArray boundary = Param(contentType, "boundary");
  if (boundary.isEmpty() || boundary.size() > 200) return false;
  const QByteArray delimiter = "--" + boundary;
  qsizetype at = body.indexOf(delimiter);
  // Parts never outnumber the delimiters; a body without its closing delimiter keeps the parts
  // read up to there.
  while (at >= 0) {
    qsizetype start = at + delimiter.size();
    if (body.mid(start, 2) == "--") break;  // the closing delimiter
    if (body.mid(start, 2) == "\r\n") start += 2;
    const qsizetype next = body.indexOf("\r\n" + delimiter, start);
    if (next < 0) break;
    const QByteArray part = body.mid(start, next - start);
    const qsizetype headEnd = part.indexOf("\r\n\r\n");
    if (headEnd >= 0) {
      QByteArray disposition, type;
      for (const QByteArray& line : part.left(headEnd).split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-disposition:")) disposition = l.mid(20);
        if (l.toLower().startsWith("content-type:")) type = l.mid(13).trimmed();
      }
      const QString name = QString::fromUtf8(Param(disposition, "name"));
      const QByteArray value = part.mid(headEnd + 4);
      if (disposition.contains("filename=")) {
        files.append(QJsonObject{{QStringLiteral("name"), name},
                                 {QStringLiteral("filename"), QString::fromUtf8(Param(disposition, "filename"))},
                                 {QStringLiteral("contentType"), QString::fromUtf8(type)},
                                 {QStringLiteral("size"), double(value.size())}});
      } else {
        fields.append(QJsonArray{name, QString::fromUtf8(value)});
      }
    }
    at = next + 2;
  }
  return true;
}
