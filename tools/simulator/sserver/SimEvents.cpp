/*
 * Turns a JSON event description into the arguments of the session server's push action. Each
 * named event has a builder in the Events table. BuildEvent finds that builder and hands it an
 * Args reader over the request. The builder reads each field with a default, picks the command and
 * sub-command and lays out the field list. Args records which fields were read and the first type
 * or range problem, so BuildEvent can refuse the event for a bad value or for a field the builder
 * never read. CustomerName supplies varied names to callers outside this file.
 */
#include "tools/simulator/sserver/SimEvents.h"

#include <QJsonArray>

#include <climits>
#include <functional>

namespace hvsim {
namespace {

// These top-level command numbers go into Frame.command, either directly through Make or through
// the "via" tables below.
constexpr int kRoutedCom = 30300;
constexpr int kProgress = 30304;
constexpr int kBroadcast = 30401;
constexpr int kRoutedAgent = 30403;
constexpr int kBroadcastAll = 30405;
constexpr int kBroadcastOther = 30406;
constexpr int kServiceNotice = 30409;
constexpr int kNetworkLogin = 40201;

// Reads the named fields of one event, remembers which were used and the first problem.
class Args {
 public:
  explicit Args(const QJsonObject& o) : m_o(o) {}

  // A string is taken as it is, and a number becomes its integer text. An absent or null field
  // gives the fallback, and any other type records a failure and also gives the fallback.
  QString Text(const char* name, const QString& fallback) {
    const QJsonValue v = Take(name);
    if (v.isUndefined() || v.isNull()) return fallback;
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());  // e.g. a reject type given as 3
    Fail(QStringLiteral("field \"%1\" must be a text").arg(QLatin1String(name)));
    return fallback;
  }
  // Only a JSON number with no fractional part inside low..high is accepted. With the default
  // bounds, 2.5 fails and so does 3e9, which is above INT_MAX. On failure the fallback is returned
  // so the builder can finish, and BuildEvent then reports the recorded error.
  int Int(const char* name, int fallback, int low = INT_MIN, int high = INT_MAX) {
    const QJsonValue v = Take(name);
    if (v.isUndefined() || v.isNull()) return fallback;
    const double d = v.toDouble();
    if (!v.isDouble() || d != double(qint64(d)) || d < low || d > high) {
      Fail(QStringLiteral("field \"%1\" must be a whole number in %2..%3").arg(QLatin1String(name)).arg(low).arg(high));
      return fallback;
    }
    return int(d);
  }
  bool Bool(const char* name, bool fallback) {
    const QJsonValue v = Take(name);
    if (v.isUndefined() || v.isNull()) return fallback;
    // For a value that is not a boolean, toBool returns the fallback, so a wrong type yields the
    // default once the failure is recorded.
    if (!v.isBool()) Fail(QStringLiteral("field \"%1\" must be true or false").arg(QLatin1String(name)));
    return v.toBool(fallback);
  }
  // One of the given names; each maps to a number (a top command or a sub-command).
  int Choice(const char* name, const QList<QPair<QString, int>>& choices) {
    // A missing or null field picks the first entry, which makes the order of each table its
    // default. A number is compared as its integer text, so 366 and "366" match the same entry.
    const QJsonValue v = Take(name);
    if (v.isUndefined() || v.isNull()) return choices.first().second;
    const QString given = v.isDouble() ? QString::number(v.toInteger()) : v.toString();
    QStringList names;
    for (const auto& c : choices) {
      if (c.first == given) return c.second;
      names << c.first;
    }
    Fail(QStringLiteral("field \"%1\" must be one of %2").arg(QLatin1String(name), names.join(QStringLiteral(", "))));
    return choices.first().second;
  }
  // The first field the event did not read (a typo, or a field of another event).
  QString Unused() const {
    // QJsonObject iterates its keys in sorted order, so when there are two stray fields the
    // alphabetically first one is named.
    for (auto it = m_o.begin(); it != m_o.end(); ++it)
      if (!m_used.contains(it.key())) return it.key();
    return QString();
  }
  const QString& Error() const { return m_error; }

 private:
  // Every name asked for is marked used whether or not the request holds it. As a result, a field
  // a builder reads but then leaves out of the frame is still accepted.
  QJsonValue Take(const char* name) {
    m_used << QLatin1String(name);
    return m_o.value(QLatin1String(name));
  }
  void Fail(const QString& e) {
    // Only the first failure is kept, so the report points at the earliest bad field the builder
    // read.
    if (m_error.isEmpty()) m_error = e;
  }
  QJsonObject m_o;
  // The event name, identity and banner are handled by BuildEvent itself, so they start as used
  // and never count as unknown.
  QStringList m_used{QStringLiteral("event"), QStringLiteral("identity"), QStringLiteral("banner")};
  QString m_error;
};

// The first pair is the default when "via" is absent: "agent" for the customer events and "com"
// for kViaCom.
const QList<QPair<QString, int>> kViaCustomer = {
    {QStringLiteral("agent"), kRoutedAgent}, {QStringLiteral("all"), kBroadcastAll},
    {QStringLiteral("other"), kBroadcastOther}, {QStringLiteral("broadcast"), kBroadcast}};
const QList<QPair<QString, int>> kViaCom = {{QStringLiteral("com"), kRoutedCom}, {QStringLiteral("agent"), kRoutedAgent}};

// Each sub-command is named by its own number as text, so Choice accepts it as a number or a
// string. The first listed number is the default; viewer-state defaults to 314 because 314 comes
// first.
QList<QPair<QString, int>> Subs(std::initializer_list<int> subs) {
  QList<QPair<QString, int>> out;
  for (int s : subs) out.append({QString::number(s), s});
  return out;
}

// This is a builder's result. A sub of 0 leaves "sub" out of the push arguments, and drop asks for
// the connections to be closed instead of sending anything.
struct Frame {
  int command = 0;
  int sub = 0;  // 0: none (the command has no header)
  QJsonArray fields;
  bool drop = false;
};

Frame Make(int command, int sub) {
  Frame fr;
  fr.command = command;
  fr.sub = sub;
  return fr;
}

void Append(QJsonArray& to, std::initializer_list<QJsonValue> values) {
  for (const QJsonValue& v : values) to.append(v);
}

using Builder = std::function<Frame(Args&, const EventContext&)>;

// The three texts most customer commands start with: customer ID, name, room.
void Customer(Args& a, QJsonArray& f) {
  // These Text values become strings in the field array, which WriteField sends as UTF-16 texts,
  // always in the order ID, name, room.
  f.append(a.Text("id", QStringLiteral("CU-20417")));
  f.append(a.Text("name", QStringLiteral("Kim Minji")));
  f.append(a.Text("room", QStringLiteral("RM-DEMO-1")));
}

// Requester ID, requester name, room: the texts of every transfer and share notice.
void Requester(Args& a, QJsonArray& f) {
  f.append(a.Text("requester_id", QStringLiteral("agent-park")));
  f.append(a.Text("requester_name", QStringLiteral("Park Jisoo")));
  f.append(a.Text("room", QStringLiteral("RM-DEMO-1")));
}

const QString kGuid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

const QList<QPair<QString, Builder>>& Events() {
  static const QList<QPair<QString, Builder>> events = {
      {QStringLiteral("customer-request"),
       [](Args& a, const EventContext&) {
         // With "redistributed" set to true the sub is 307, otherwise 301. SimSessionServer::Event
         // reads the ID, name and room back from positions 0..2 to emit customerAnnounced for
         // these two subs.
         Frame fr;
         fr.command = a.Choice("via", kViaCustomer);
         fr.sub = a.Bool("redistributed", false) ? 307 : 301;
         Customer(a, fr.fields);
         fr.fields.append(a.Text("s3", QString()));  // sent, not kept by the console
         fr.fields.append(a.Text("s4", QString()));
         fr.fields.append(a.Text("s5", QString()));
         fr.fields.append(a.Text("s6", QString()));
         fr.fields.append(a.Text("s7", QString()));
         fr.fields.append(a.Text("s8", QString()));
         fr.fields.append(a.Text("s9", QString()));
         return fr;
       }},
      {QStringLiteral("customer-reserve"),
       [](Args& a, const EventContext&) {
         Frame fr = Make(kRoutedCom, 306);
         Customer(a, fr.fields);
         return fr;
       }},
      {QStringLiteral("customer-withdrawn"),
       [](Args& a, const EventContext&) {
         Frame fr;
         fr.command = a.Choice("via", kViaCustomer);
         fr.sub = 323;
         Customer(a, fr.fields);
         fr.fields.append(a.Text("extra", QString()));
         return fr;
       }},
      {QStringLiteral("support-started"),
       [](Args& a, const EventContext&) {
         Frame fr;
         // The "com" route is appended last, so "agent" stays the default here too.
         fr.command = a.Choice("via", kViaCustomer + QList<QPair<QString, int>>{{QStringLiteral("com"), kRoutedCom}});
         fr.sub = 305;
         Customer(a, fr.fields);
         return fr;
       }},
      {QStringLiteral("agent-state"),
       [](Args& a, const EventContext&) {
         Frame fr;
         fr.command = a.Choice("via", kViaCom);
         fr.sub = 304;
         // The status goes out as an int32, since Int returns a number and WriteField writes
         // numbers as int32.
         fr.fields.append(a.Int("status", 1));
         return fr;
       }},
      {QStringLiteral("agent-kill"),
       [](Args& a, const EventContext&) {
         Frame fr;
         fr.command = a.Choice("via", kViaCom);
         fr.sub = 303;
         return fr;
       }},
      {QStringLiteral("server-logout"),
       [](Args&, const EventContext&) {
         // This builder reads no field, so anything besides event, identity and banner is refused
         // as unknown.
         Frame fr;
         fr.drop = true;
         return fr;
       }},
      {QStringLiteral("transfer"),
       [](Args& a, const EventContext&) {
         Frame fr;
         fr.command = kRoutedAgent;
         fr.sub = a.Choice("sub", Subs({365, 366, 367, 368}));
         Requester(a, fr.fields);
         // All four values are read whatever the sub, so each is accepted on every sub, but only
         // two subs send them. Sub 365 adds guid, type and extra, and sub 368 adds urid, guid and
         // type. Subs 366 and 367 carry only the requester texts.
         const QString guid = a.Text("guid", kGuid);
         const int type = a.Int("st_type", 2);
         const QString extra = a.Text("extra", QString());
         const QString urid = a.Text("urid", QStringLiteral("UR-3001"));
         if (fr.sub == 365) Append(fr.fields, {guid, type, extra});
         if (fr.sub == 368) Append(fr.fields, {urid, guid, type});
         return fr;
       }},
      {QStringLiteral("share"),
       [](Args& a, const EventContext&) {
         Frame fr;
         fr.command = kRoutedAgent;
         fr.sub = a.Choice("sub", Subs({316, 317, 318, 319}));
         Requester(a, fr.fields);
         const QString guid = a.Text("guid", kGuid);
         const int type = a.Int("st_type", 2);
         const QString urid = a.Text("urid", QStringLiteral("UR-3001"));
         // Subs 316 and 318 add guid and type, and sub 319 adds urid, guid and type. Sub 317 sends
         // only the requester texts, yet it still accepts the other fields because they are read
         // above.
         if (fr.sub == 316 || fr.sub == 318) Append(fr.fields, {guid, type});
         if (fr.sub == 319) Append(fr.fields, {urid, guid, type});
         return fr;
       }},
      {QStringLiteral("reconnect"),
       [](Args& a, const EventContext&) {
         // The field order is fixed: the room to end, the viewer GUID, the type as an int32, then
         // month, day, hour and minute as two-digit texts, and last the mobile key.
         Frame fr = Make(kRoutedAgent, 371);
         fr.fields.append(a.Text("kill_room", QStringLiteral("RM-DEMO-1")));
         fr.fields.append(a.Text("viewer_guid", kGuid));
         fr.fields.append(a.Int("st_type", 4));
         fr.fields.append(a.Text("month", QStringLiteral("05")));
         fr.fields.append(a.Text("day", QStringLiteral("02")));
         fr.fields.append(a.Text("hour", QStringLiteral("10")));
         fr.fields.append(a.Text("minute", QStringLiteral("15")));
         fr.fields.append(a.Text("mobile_key", QStringLiteral("01012345678")));
         return fr;
       }},
      {QStringLiteral("viewer-state"),
       [](Args& a, const EventContext&) {
         Frame fr = Make(kRoutedAgent, 0);
         // The chosen sub replaces the 0 set by Make.
         fr.sub = a.Choice("sub", Subs({314, 313, 315, 350, 351, 352, 360, 361, 362, 380, 381, 382}));
         Customer(a, fr.fields);
         fr.fields.append(a.Text("guid", kGuid));
         return fr;
       }},
      {QStringLiteral("chat-state"),
       [](Args& a, const EventContext&) {
         Frame fr = Make(kRoutedAgent, 0);
         fr.sub = a.Choice("sub", Subs({312, 310, 311, 320, 353, 363}));
         Customer(a, fr.fields);
         const QString guid = a.Text("guid", kGuid);  // only 310 and 312 carry it
         if (fr.sub == 310 || fr.sub == 312) fr.fields.append(guid);
         return fr;
       }},
      {QStringLiteral("customer-connect"),
       [](Args& a, const EventContext&) {
         Frame fr = Make(kRoutedAgent, 322);
         Customer(a, fr.fields);
         fr.fields.append(a.Text("browser", QStringLiteral("Firefox 126")));
         fr.fields.append(a.Text("extra", QString()));
         fr.fields.append(a.Text("os", QStringLiteral("Windows 11")));
         return fr;
       }},
      {QStringLiteral("viewer-download"),
       [](Args& a, const EventContext&) {
         Frame fr = Make(kRoutedAgent, 325);
         fr.fields.append(a.Text("room", QStringLiteral("RM-DEMO-1")));
         fr.fields.append(a.Text("file", QStringLiteral("report.pdf")));
         return fr;
       }},
      {QStringLiteral("customer-progress"),
       [](Args& a, const EventContext&) {
         // The field array is replaced as a whole rather than appended to. It holds an empty ANSI
         // text, the int32 0, the target, the key as ANSI text, two more empty ANSI texts, and
         // then status, current and total as int32 values, nine fields in all.
         Frame fr = Make(kProgress, 0);
         // The signed-in identity of each client unless one is named.
         const QString named = a.Text("target", QString());
         // An empty or missing target becomes {"client_identity": true}, which WriteField resolves
         // separately for each receiving client. A named target is sent as the same ANSI text to
         // every client.
         const QJsonValue target = named.isEmpty() ? QJsonValue(QJsonObject{{QStringLiteral("client_identity"), true}})
                                                   : QJsonValue(QJsonObject{{QStringLiteral("ansi"), named}});
         fr.fields = QJsonArray{QJsonObject{{QStringLiteral("ansi"), QString()}}, 0, target,
                                QJsonObject{{QStringLiteral("ansi"), a.Text("key", kGuid)}},
                                QJsonObject{{QStringLiteral("ansi"), QString()}},
                                QJsonObject{{QStringLiteral("ansi"), QString()}}};
         fr.fields.append(a.Int("status", 1001));
         fr.fields.append(a.Int("current", 1200));
         fr.fields.append(a.Int("total", 50000));
         return fr;
       }},
      {QStringLiteral("request-reject"),
       [](Args& a, const EventContext&) {
         Frame fr = Make(kRoutedAgent, 404);
         fr.fields.append(a.Text("name", QStringLiteral("Kim Minji")));
         fr.fields.append(a.Text("guid", kGuid));
         fr.fields.append(a.Text("type", QStringLiteral("1")));
         return fr;
       }},
      {QStringLiteral("request-cancel"),
       [](Args& a, const EventContext&) {
         Frame fr;
         // This event offers only the three broadcast routes, and the first one, "all", is the
         // default.
         fr.command = a.Choice("via", {{QStringLiteral("all"), kBroadcastAll},
                                       {QStringLiteral("other"), kBroadcastOther},
                                       {QStringLiteral("broadcast"), kBroadcast}});
         fr.sub = 401;
         fr.fields.append(a.Text("name", QStringLiteral("Kim Minji")));
         fr.fields.append(a.Text("guid", kGuid));
         fr.fields.append(a.Text("room", QStringLiteral("RM-DEMO-1")));
         return fr;
       }},
      {QStringLiteral("service-url"),
       [](Args& a, const EventContext& c) {
         Frame fr = Make(kServiceNotice, 620);
         // The default URL starts with the context's serviceBase. With a default EventContext that
         // base is empty, so only the relative part remains.
         fr.fields.append(a.Text("url", c.serviceBase + QStringLiteral("ServiceUrl.aspx/{agentId}")));
         return fr;
       }},
      {QStringLiteral("notice-page"),
       [](Args& a, const EventContext&) {
         Frame fr = Make(kServiceNotice, 621);
         fr.fields.append(a.Text("url", QStringLiteral("/AuthWeb/AgentNotice.aspx?agentNoticeId=1&amp;language={language}")));
         return fr;
       }},
      {QStringLiteral("network-login"),
       [](Args& a, const EventContext&) {
         Frame fr = Make(kNetworkLogin, 0);
         fr.fields.append(a.Int("type", 30000));
         return fr;
       }},
  };
  return events;
}

}  // namespace

// The names come in table order; error messages list them to show what is accepted.
QStringList EventNames() {
  QStringList names;
  for (const auto& e : Events()) names << e.first;
  return names;
}

// Refusal checks run in this order: the event name is not a string, the builder records a field
// error, a field is left unread, or identity or banner is not a string. Only the first reason is
// returned, and on refusal ok stays false.
EventFrame BuildEvent(const QJsonObject& event, const EventContext& context) {
  EventFrame out;
  const QJsonValue nameValue = event.value(QStringLiteral("event"));
  if (!nameValue.isString()) {
    out.error = QStringLiteral("\"event\" must name an event: %1").arg(EventNames().join(QStringLiteral(", ")));
    return out;
  }
  const QString name = nameValue.toString();
  // The table is searched linearly for an exact, case-sensitive match of the name.
  for (const auto& e : Events()) {
    if (e.first != name) continue;
    Args args(event);
    // The builder always runs to its end, using fallbacks after a failure, so all of its fields
    // are marked read before Unused is asked.
    const Frame fr = e.second(args, context);
    if (!args.Error().isEmpty()) {
      out.error = QStringLiteral("%1: %2").arg(name, args.Error());
      return out;
    }
    if (const QString unused = args.Unused(); !unused.isEmpty()) {
      out.error = QStringLiteral("%1: unknown field \"%2\"").arg(name, unused);
      return out;
    }
    // Identity and banner are copied into push only when the request gives them. Otherwise Push
    // uses each client's signed-in identity and the default banner.
    for (const char* key : {"identity", "banner"}) {
      const QJsonValue v = event.value(QLatin1String(key));
      if (!v.isUndefined() && !v.isString()) {
        out.error = QStringLiteral("%1: field \"%2\" must be a text").arg(name, QLatin1String(key));
        return out;
      }
      if (v.isString()) out.push.insert(QLatin1String(key), v);
    }
    out.ok = true;
    out.drop = fr.drop;
    // A drop event returns with ok and drop set but with no command or fields.
    // SimSessionServer::Event then closes every connection instead of pushing.
    if (fr.drop) return out;
    out.push.insert(QStringLiteral("command"), fr.command);
    // A sub of 0 means none, so no "sub" key is added; if Push still builds a header, it writes 0
    // there.
    if (fr.sub != 0) out.push.insert(QStringLiteral("sub"), fr.sub);
    out.push.insert(QStringLiteral("fields"), fr.fields);
    return out;
  }
  // This is reached only when no table entry has the given name.
  out.error = QStringLiteral("unknown event \"%1\"; known: %2").arg(name, EventNames().join(QStringLiteral(", ")));
  return out;
}

// A family name is picked by stepping 7 through the 16 entries and a given name by stepping 5
// through the 13 entries. Adding i / 13 shifts the given name once per full cycle. Index 1 gives
// family entry 7 and given entry 5, and index 2 gives entries 14 and 10.
QString CustomerName(int index) {
  static const char* const kFamily[] = {"Kim", "Lee", "Park", "Choi", "Jung", "Kang", "Cho", "Yoon", "Jang", "Lim",
                                        "Han", "Oh", "Seo", "Shin", "Kwon", "Hwang"};
  static const char* const kGiven[] = {"Minji", "Seojun", "Jiwoo", "Hayoon", "Doyun", "Seoyeon", "Junho",
                                       "Yuna", "Taeyang", "Soyeon", "Hyunwoo", "Eunji", "Jaemin"};
  // Both lengths come from the arrays, so adding a name changes the name produced for almost every
  // index.
  constexpr int nf = int(std::size(kFamily));
  constexpr int ng = int(std::size(kGiven));
  // Negative indexes map to non-negative ones without overflow: -1 gives 0, -2 gives 1, and
  // INT_MIN gives INT_MAX.
  const int i = index < 0 ? -(index + 1) : index;
  // Steps that share no factor with the list lengths, so neighbours differ in both names.
  return QStringLiteral("%1 %2").arg(QLatin1String(kFamily[(i * 7) % nf]), QLatin1String(kGiven[(i * 5 + i / ng) % ng]));
}

}  // namespace hvsim
