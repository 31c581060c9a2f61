// The real-time waiting queue: the list page and, for the customers in the queue, the detail
// page. The queue is scripted through /_sim/config (see docs/simulator.md, "Waiting queue").
#include "tools/simulator/SimService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Wraps a value in an opening and closing tag of the same name. For example, Tag("RETCODE", "100")
// gives <RETCODE>100</RETCODE>.
QString Tag(const QString& name, const QString& value) {
  return QLatin1Char('<') + name + QLatin1Char('>') + value + QLatin1String("</") + name + QLatin1Char('>');
}

// Returns the value of the first field with this name, so a repeated field yields its first value.
// An absent field yields an empty string.
QString Field(const QList<QPair<QString, QString>>& form, const char* name) {
  for (const auto& f : form)
    if (f.first == QLatin1String(name)) return f.second;
  return QString();
}

// Only the body is set; every other response field keeps SimResponse's defaults.
SimResponse TagAnswer(const QString& text) {
  SimResponse r;
  r.body = text.toUtf8();
  return r;
}

// A number is written as an integer, so a script may give guid or supportType as either a number
// or a string. An absent or null key takes the fallback.
QString Value(const QJsonObject& o, const char* key, const QString& fallback = QString()) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return fallback;
  return v.isDouble() ? QString::number(v.toInt()) : v.toString();
}

// "waiting_count": N adds N made-up customers after the scripted ones (lists of thousands).
QJsonObject MadeUpCustomer(int i) {
  static const int kTypes[] = {1, 2, 4, 6};
  static const char* const kNames[] = {"Kim Minji", "Lee Jisoo", "Park Hana", "Choi Yuna", "Jung Hoon", "Kang Mira"};
  // The wait cycles through 0..3599 seconds. For example, i = 100 gives 3700 % 3600 = 100 seconds,
  // which waitedDt shows as 01:40.
  const int waited = (i * 37) % 3600;
  // The guid is i + 1 padded to six digits (i = 0 gives RQ-000001), and supportType and the name
  // cycle with periods of 4 and 6.
  return QJsonObject{{QStringLiteral("supportType"), kTypes[i % 4]},
                     {QStringLiteral("guid"), QStringLiteral("RQ-%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
                     {QStringLiteral("clientName"), QStringLiteral("%1 %2").arg(QLatin1String(kNames[i % 6])).arg(i + 1)},
                     {QStringLiteral("clientTel"), QStringLiteral("010-%1-%2").arg(1000 + i % 9000).arg(2000 + (i * 7) % 8000)},
                     {QStringLiteral("createdDt"), QStringLiteral("2024-05-02 %1:%2:%3")
                                                       .arg(9 + (i / 3600) % 10, 2, 10, QLatin1Char('0'))
                                                       .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                                                       .arg(i % 60, 2, 10, QLatin1Char('0'))},
                     {QStringLiteral("waitedDt"), QStringLiteral("%1:%2").arg(waited / 60, 2, 10, QLatin1Char('0'))
                                                      .arg(waited % 60, 2, 10, QLatin1Char('0'))}};
}

}  // namespace

QJsonArray SimService::WaitingQueue() const {
  // Scripted customers come first, in their configured order; a missing key gives an empty array.
  QJsonArray queue = m_config.value(QStringLiteral("waiting_queue")).toArray();
  // Clamped to 0..100000, so a negative or absent count adds no made-up customers.
  const int extra = qBound(0, m_config.value(QStringLiteral("waiting_count")).toInt(0), 100000);
  for (int i = 0; i < extra; ++i) queue.append(MadeUpCustomer(i));
  return queue;
}

bool SimService::WaitingPage(const QString& page, const SimRequest& req, SimResponse& out) {
  // Only the two queue pages are answered here. False lets the caller route any other page
  // elsewhere.
  const bool list = page == QLatin1String("SupportRequestList.aspx");
  if (!list && page != QLatin1String("SupportRequestView.aspx")) return false;
  // The queue is rebuilt from the configuration on every request, so a configuration change shows
  // on the next call.
  const auto form = DecodeForm(req.body);
  const QJsonArray queue = WaitingQueue();
  if (list) {
    // The list page checks agentId against the encurid values handed out at sign-in. An unknown
    // one gets RETCODE 9999 inside RESULT.
    if (!m_sessions.contains(Field(form, "agentId"))) {
      out = TagAnswer(Tag(QStringLiteral("RESULT"), Tag(QStringLiteral("RETCODE"), QStringLiteral("9999"))));
      return true;
    }
    static const char* const kTags[] = {"supportType", "guid", "clientName", "clientTel", "createdDt", "waitedDt"};
    // Customers follow one another as flat runs of the six tags after a single RETCODE, with no
    // wrapper per customer, all inside one RESULT.
    QString text = Tag(QStringLiteral("RETCODE"), QStringLiteral("100"));
    for (const QJsonValue& v : queue) {
      const QJsonObject c = v.toObject();
      if (c.value(QStringLiteral("left")).toBool()) continue;  // the customer gave up waiting
      // A customer's "omit" array drops the named tags from its run, which scripts entries with
      // missing fields.
      const QJsonArray omit = c.value(QStringLiteral("omit")).toArray();
      for (const char* tag : kTags)
        if (!omit.contains(QJsonValue(QLatin1String(tag)))) text += Tag(QLatin1String(tag), Value(c, tag));
    }
    out = TagAnswer(Tag(QStringLiteral("RESULT"), text));
    return true;
  }
  // The detail of a customer in the queue; any other guid is the notice road's (RequestDetailPage).
  const QString guid = Field(form, "guid");
  for (const QJsonValue& v : queue) {
    const QJsonObject c = v.toObject();
    // An empty guid never matches, so a request without a guid falls through to false.
    if (guid.isEmpty() || Value(c, "guid") != guid) continue;
    // The session is checked only after a guid has matched. The refusal is a bare RETCODE without
    // RESULT, unlike on the list page.
    if (!m_sessions.contains(Field(form, "encurid"))) {
      out = TagAnswer(Tag(QStringLiteral("RETCODE"), QStringLiteral("9999")));
      return true;
    }
    // The room counts as taken even when the customer has left, so IsRoomTaken reports it from
    // then on.
    m_takenRooms.insert(guid);
    if (c.value(QStringLiteral("left")).toBool()) {
      // A customer who left answers with the scripted left_retcode, or 806 when none is given.
      out = TagAnswer(Tag(QStringLiteral("RETCODE"), QString::number(c.value(QStringLiteral("left_retcode")).toInt(806))));
      return true;
    }
    QString text = Tag(QStringLiteral("RETCODE"), QStringLiteral("100"));
    // requestDt falls back to createdDt, so made-up customers still show a request time; their
    // clientEmail and requestContent are empty.
    for (const char* tag : {"clientName", "clientTel", "clientEmail", "requestDt", "supportType", "requestContent"})
      text += Tag(QLatin1String(tag), Value(c, tag, qstrcmp(tag, "requestDt") == 0 ? Value(c, "createdDt") : QString()));
    out = TagAnswer(text);
    return true;
  }
  return false;
}
