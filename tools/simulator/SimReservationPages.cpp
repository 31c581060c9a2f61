// The reservation pages: the list filtered by its date range, the detail, the status change that
// hands out a room, the media list of a reservation and its media files (small generated PNG
// pictures, thumbnails and full size).
#include "tools/simulator/SimService.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtEndian>

namespace {

// The same tag wrapper as the other pages: the value is written as it stands, not escaped.
QString Tag(const char* tag, const QString& value) {
  return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), value);
}

// A response carrying text as its UTF-8 body, every other field left at SimResponse's defaults.
SimResponse Text(const QString& text) {
  SimResponse r;
  r.body = text.toUtf8();
  return r;
}

// The first pair with that name wins; a missing field gives a null string, which no session
// matches.
QString Field(const QList<QPair<QString, QString>>& form, const char* name) {
  for (const auto& f : form)
    if (f.first == QLatin1String(name)) return f.second;
  return QString();
}

// A media entry as the media list reports it: a name and a fileType number, 0 for the pictures and
// 1 for the clips in the fixed set.
QJsonObject Media(const char* name, int type) {
  return QJsonObject{{QStringLiteral("name"), QLatin1String(name)}, {QStringLiteral("fileType"), type}};
}

// The reservations the pages know: the configured ones ("reservations"), else a fixed set around
// today, plus "reservation_count" generated rows for long lists.
QJsonArray Reservations(const QJsonObject& config) {
  // A configured "reservations" key replaces the fixed set entirely, even as an empty array; a
  // value that is not an array yields an empty list.
  QJsonArray list = config.value(QStringLiteral("reservations")).toArray();
  // Dates are taken relative to today at each call, so the fixed rows move with the calendar.
  const QDate today = QDate::currentDate();
  // at(2, "09:12") gives the date two days back, a space and "09:12".
  const auto at = [&](int daysAgo, const char* time) {
    return today.addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + QLatin1String(time);
  };
  if (!config.contains(QStringLiteral("reservations"))) {
    list = QJsonArray{
        QJsonObject{{QStringLiteral("id"), QStringLiteral("R1001")},
                    {QStringLiteral("name"), QStringLiteral("Kim Minji")},
                    {QStringLiteral("tel"), QStringLiteral("010-2345-6789")},
                    {QStringLiteral("email"), QStringLiteral("minji.kim@example.test")},
                    {QStringLiteral("type"), 4},
                    {QStringLiteral("date"), at(0, "14:30")},
                    {QStringLiteral("requested"), at(2, "09:12")},
                    {QStringLiteral("content"),
                     QStringLiteral("The banking app closes right after start.&#xD;Phone: Galaxy S23 &amp; Android 14."
                                    "&#xD;Screenshots attached.")},
                    {QStringLiteral("media"), QJsonArray{Media("shot_06.jpg", 0), Media("shot_02.jpg", 0),
                                                          Media("clip_05.mp4", 1), Media("shot_01.jpg", 0),
                                                          Media("shot_04.jpg", 0), Media("shot_03.jpg", 0)}}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("R1002")},
                    {QStringLiteral("name"), QStringLiteral("Daniel Park")},
                    {QStringLiteral("tel"), QString()},
                    {QStringLiteral("email"), QStringLiteral("d.park@example.test")},
                    {QStringLiteral("type"), 2},
                    {QStringLiteral("date"), at(2, "10:00")},
                    {QStringLiteral("requested"), at(5, "17:40")},
                    {QStringLiteral("content"), QStringLiteral("Printer driver install fails with error 0x80070005.")}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("R1003")},
                    {QStringLiteral("name"), QStringLiteral("이서연")},
                    {QStringLiteral("tel"), QStringLiteral("010-9876-5432")},
                    {QStringLiteral("email"), QString()},
                    {QStringLiteral("type"), 6},
                    {QStringLiteral("date"), at(3, "16:15")},
                    {QStringLiteral("requested"), at(4, "11:05")},
                    {QStringLiteral("content"), QStringLiteral("공유기 설치를 영상으로 도와주세요.")},
                    {QStringLiteral("media"), QJsonArray{Media("router_01.jpg", 0), Media("router_02.mp4", 1)}}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("R0990")},
                    {QStringLiteral("name"), QStringLiteral("Old Booking")},
                    {QStringLiteral("tel"), QStringLiteral("02-555-0100")},
                    {QStringLiteral("type"), 1},
                    {QStringLiteral("date"), at(12, "09:00")},
                    {QStringLiteral("requested"), at(14, "09:00")},
                    {QStringLiteral("content"), QStringLiteral("Outside the default week.")}}};
  }
  // reservation_count, bounded to 0..20000, appends rows after either set; row 12 gets id G00012,
  // tel 010-0000-0012, type 1 (12 % 4 = 0) and a date five days back, and dates cycle over the
  // last seven days.
  const int extra = qBound(0, config.value(QStringLiteral("reservation_count")).toInt(), 20000);
  for (int i = 0; i < extra; ++i) {
    list.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("G%1").arg(i, 5, 10, QLatin1Char('0'))},
                            {QStringLiteral("name"), QStringLiteral("Customer %1").arg(i)},
                            {QStringLiteral("tel"), QStringLiteral("010-0000-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))},
                            {QStringLiteral("type"), QJsonArray{1, 2, 4, 6}.at(i % 4).toInt()},
                            {QStringLiteral("date"), at(i % 7, "12:00")},
                            {QStringLiteral("requested"), at(7, "08:00")}});
  }
  return list;
}

// Returns an empty object for an empty id or no match, which callers test with isEmpty; with
// duplicate ids the first wins.
QJsonObject Find(const QJsonArray& list, const QString& id) {
  for (const QJsonValue& v : list)
    if (v.toObject().value(QStringLiteral("id")).toString() == id && !id.isEmpty()) return v.toObject();
  return {};
}

// --- a small PNG writer (no image library in the simulator) ---
quint32 Crc(const QByteArray& data) {
  // The table is filled on the first call and kept for every later one.
  static quint32 table[256];
  static bool ready = false;
  if (!ready) {
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  // Table-driven CRC-32 as PNG chunks carry it, starting from and finishing with an inverted
  // register.
  quint32 c = 0xffffffffu;
  for (const char b : data) c = table[(c ^ quint8(b)) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

// Lays out a PNG chunk: the big-endian length of the data alone, the four-letter type, the data,
// then the checksum over type and data together.
QByteArray Chunk(const char* type, const QByteArray& data) {
  QByteArray out(4, 0);
  qToBigEndian(quint32(data.size()), out.data());
  const QByteArray body = QByteArray(type) + data;
  out += body;
  QByteArray crc(4, 0);
  qToBigEndian(Crc(body), crc.data());
  return out + crc;
}

// A picture of w x h: a diagonal gradient in a colour taken from seed, with a light frame.
QByteArray Picture(int w, int h, const QString& seed) {
  // The colour comes from the hash of seed: r0 falls in 60..209, g0 in 80..199 and b0 in 110..239.
  const uint hash = qHash(seed);
  const int r0 = 60 + int(hash % 150), g0 = 80 + int((hash >> 8) % 120), b0 = 110 + int((hash >> 16) % 130);
  QByteArray raw;
  // Each row is one filter byte plus three bytes a pixel, so 160 x 120 needs 481 * 120 = 57720
  // bytes.
  raw.reserve((w * 3 + 1) * h);
  for (int y = 0; y < h; ++y) {
    // Filter type 0: the row's bytes are stored unfiltered.
    raw.append(char(0));
    for (int x = 0; x < w; ++x) {
      // The outer three pixels on every side are light grey.
      const bool frame = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
      // t grows from 0 at the top left to just under 100 at the bottom right; for 160 x 120 the
      // last pixel gets 278 * 100 / 280 = 99.
      const int t = (x + y) * 100 / (w + h);
      // Alternating blocks about an eighth of the width and a sixth of the height darken red and
      // green by 18; for 160 x 120 each block is 21 pixels on a side.
      const bool band = ((x / (w / 8 + 1)) + (y / (h / 6 + 1))) % 2 == 0;
      // qBound keeps each channel within a byte: r0 209 plus t 99 would be 308 and is written as
      // 255.
      raw.append(char(frame ? 245 : qBound(0, r0 + t - (band ? 18 : 0), 255)));
      raw.append(char(frame ? 245 : qBound(0, g0 + t / 2 - (band ? 18 : 0), 255)));
      raw.append(char(frame ? 245 : qBound(0, b0 - t / 3, 255)));
    }
  }
  // Width and height go in big-endian, then depth and colour type; the last three header bytes
  // stay 0.
  QByteArray head(13, 0);
  qToBigEndian(quint32(w), head.data());
  qToBigEndian(quint32(h), head.data() + 4);
  head[8] = 8;  // bit depth
  head[9] = 2;  // RGB
  // qCompress puts a four-byte length before its zlib stream, and mid(4) drops it so IDAT holds
  // the zlib data alone.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", head) + Chunk("IDAT", qCompress(raw, 6).mid(4)) +
         Chunk("IEND", QByteArray());
}

}  // namespace

bool SimService::ReservationPage(const QString& page, const SimRequest& req, SimResponse& out) const {
  const auto form = DecodeForm(req.body);
  // Rebuilt on every request from the configuration, so a change to it shows at once and the
  // method stores nothing.
  const QJsonArray all = Reservations(m_config);
  // The thumbnail extension, "png" unless media_extension says otherwise; the media list reports
  // it and the media branch matches names against it.
  const QString ext = m_config.value(QStringLiteral("media_extension")).toString(QStringLiteral("png"));
  if (page == QLatin1String("ReservationList.aspx")) {
    // The list answers 9999 for an unknown encurid, while the detail and status pages answer 113.
    if (!m_sessions.contains(Field(form, "encurid"))) {
      out = Text(Tag("RETCODE", QStringLiteral("9999")));
      return true;
    }
    // Dates are posted as yyyyMMdd; a missing or malformed one lets no row through, so the answer
    // is 100 with no rows and FULLLISTSIZE 0.
    const QDate from = QDate::fromString(Field(form, "fromDt"), QStringLiteral("yyyyMMdd"));
    const QDate to = QDate::fromString(Field(form, "toDt"), QStringLiteral("yyyyMMdd"));
    QString rows;
    int n = 0;
    for (const QJsonValue& v : all) {
      const QJsonObject o = v.toObject();
      const QString date = o.value(QStringLiteral("date")).toString();
      const QDate day = QDate::fromString(date.left(10), QStringLiteral("yyyy-MM-dd"));
      // Both ends are inclusive: fromDt 20240501 and toDt 20240507 take a row dated "2024-05-07
      // 12:00".
      if (!from.isValid() || !to.isValid() || day < from || day > to) continue;
      rows += Tag("reservationId", o.value(QStringLiteral("id")).toString()) + Tag("status", QStringLiteral("1")) +
              Tag("clientName", o.value(QStringLiteral("name")).toString()) +
              Tag("clientTel", o.value(QStringLiteral("tel")).toString()) + Tag("reservationDt", date) +
              Tag("supportType", QString::number(o.value(QStringLiteral("type")).toInt()));
      ++n;
    }
    // FULLLISTSIZE is the number of rows that passed the range, written after them.
    out = Text(Tag("RETCODE", QStringLiteral("100")) + rows + Tag("FULLLISTSIZE", QString::number(n)) +
               Tag("PAGESIZE", QStringLiteral("0")));
  } else if (page == QLatin1String("ReservationView.aspx")) {
    const QJsonObject o = Find(all, Field(form, "reservationId"));
    // An unknown token and an unknown reservation answer the same 113.
    if (!m_sessions.contains(Field(form, "encurid")) || o.isEmpty()) {
      out = Text(Tag("RETCODE", QStringLiteral("113")));
      return true;
    }
    // mediaFileCount is the length of the media array, 0 for a reservation without one.
    out = Text(Tag("RETCODE", QStringLiteral("100")) + Tag("clientName", o.value(QStringLiteral("name")).toString()) +
               Tag("clientTel", o.value(QStringLiteral("tel")).toString()) +
               Tag("clientEmail", o.value(QStringLiteral("email")).toString()) +
               Tag("requestDt", o.value(QStringLiteral("requested")).toString()) +
               Tag("reservationDt", o.value(QStringLiteral("date")).toString()) +
               Tag("supportType", QString::number(o.value(QStringLiteral("type")).toInt())) +
               Tag("requestContent", o.value(QStringLiteral("content")).toString()) +
               Tag("mediaFileCount", QString::number(o.value(QStringLiteral("media")).toArray().size())));
  } else if (page == QLatin1String("ReservationStatus.aspx")) {
    const QString id = Field(form, "reservationId");
    if (!m_sessions.contains(Field(form, "encurid")) || Find(all, id).isEmpty()) {
      out = Text(Tag("RETCODE", QStringLiteral("113")));
      return true;
    }
    // reservation_room_id, when set, is the room for every reservation; otherwise R1001 gets
    // "RVR1001". The room is not recorded anywhere.
    const QString room = m_config.value(QStringLiteral("reservation_room_id")).toString(QStringLiteral("RV") + id);
    out = Text(Tag("RETCODE", QStringLiteral("100")) + Tag("roomId", room));
  } else if (page.startsWith(QLatin1String("MediaViewerDown.aspx/"))) {
    // The reservation id is the address's tail; the agent's token comes in the form.
    const QString id = page.mid(21);
    // The id is what follows the 21 characters of "MediaViewerDown.aspx/"; an unknown token or id
    // answers retcode 9999 with an empty list.
    const QJsonObject o = Find(all, id);
    const bool ok = m_sessions.contains(Field(form, "agentId")) && !o.isEmpty();
    QJsonArray list;
    for (const QJsonValue& m : o.value(QStringLiteral("media")).toArray()) {
      QString name = m.toObject().value(QStringLiteral("name")).toString();
      list.append(QJsonObject{{QStringLiteral("name"), name},
                              {QStringLiteral("fileType"), m.toObject().value(QStringLiteral("fileType"))}});
    }
    // media_url overrides the base; the default joins BaseUrl(0, false) with "media/<id>/", the
    // path the media branch below serves.
    const QString base = m_config.value(QStringLiteral("media_url"))
                             .toString(QStringLiteral("%1media/%2/").arg(BaseUrl(0, false), id));
    out.contentType = "application/json; charset=utf-8";
    out.body = QJsonDocument(QJsonObject{{QStringLiteral("retcode"), ok ? QStringLiteral("100") : QStringLiteral("9999")},
                                         {QStringLiteral("url"), base},
                                         {QStringLiteral("extension"), ext},
                                         {QStringLiteral("list"), ok ? list : QJsonArray()}})
                   .toJson(QJsonDocument::Compact);
  } else if (page.startsWith(QLatin1String("media/"))) {
    // media/<id>/<file>: the thumbnail "<name>.<ext>" or the full-size "<name>"; the agent's
    // token must come in the query.
    const QStringList parts = page.split(QLatin1Char('/'));
    const QString agent = QUrlQuery(req.query).queryItemValue(QStringLiteral("agentId"), QUrl::FullyDecoded);
    const QJsonObject o = parts.size() == 3 ? Find(all, parts.at(1)) : QJsonObject();
    QString file = parts.value(2);
    bool known = false, thumb = false;
    for (const QJsonValue& m : o.value(QStringLiteral("media")).toArray()) {
      const QString name = m.toObject().value(QStringLiteral("name")).toString();
      // With ext "png", "shot_06.jpg.png" is the thumbnail and "shot_06.jpg" the full size; a
      // clip's name is answered with a picture too.
      if (file == name + QLatin1Char('.') + ext) known = thumb = true;
      if (file == name) known = true;
    }
    // The token is checked before the file, so an unknown token answers 403 even for a file that
    // does not exist.
    if (!m_sessions.contains(agent)) {
      out = SimResponse{403, "text/plain", "agentId missing or unknown\n", 0, false, false};
    } else if (!known) {
      out = SimResponse{404, "text/plain", "no such media file\n", 0, false, false};
    } else {
      out.contentType = "image/png";
      // The colour seed is the requested file name with any extension, so a thumbnail and its full
      // size can differ in colour.
      out.body = thumb ? Picture(160, 120, file) : Picture(640, 480, file);
    }
  } else {
    // False leaves the page to the caller.
    return false;
  }
  return true;
}
