/*
 * Sends a timed stream of demo customer requests through the session server's "event" control and
 * withdraws the requests that nobody takes up in time. The constructor connects the server's login
 * and disconnect signals to Start and Stop, so the stream runs only while at least one agent is
 * signed in. Control checks new settings and merges them, and Configure restarts the timers with
 * those settings. A single-shot timer sends the first request and then hands over to a repeating
 * timer. Each send may schedule its own withdrawal, tagged with the generation counter so that a
 * Stop in between cancels it. The counters and the last room name feed State.
 */
#include "tools/simulator/sserver/SimDemo.h"

#include "tools/simulator/sserver/SimEvents.h"
#include "tools/simulator/sserver/SimSessionServer.h"

#include <QDateTime>

// The seed is the current Unix time in seconds modulo 997, so it lies in 0..996. The names
// therefore differ between simulator starts but stay fixed within one run.
SimDemoStream::SimDemoStream(SimSessionServer* server, QObject* parent)
    : QObject(parent), m_server(server), m_seed(int(QDateTime::currentSecsSinceEpoch() % 997)) {
  m_first.setSingleShot(true);
  // The first request goes out when the start delay has passed, and only then does the repeating
  // timer begin, so a period of 0 gives exactly one request per start.
  connect(&m_first, &QTimer::timeout, this, [this] {
    SendOne();
    if (m_settings.periodMs > 0) m_period.start(m_settings.periodMs);
  });
  connect(&m_period, &QTimer::timeout, this, &SimDemoStream::SendOne);
  // Only an accepted login starts the stream, and only when it is not already running, so a second
  // agent signing in does not reset the timers or repeat the first delay.
  connect(m_server, &SimSessionServer::loginReceived, this, [this](const QJsonObject& login) {
    if (login.value(QStringLiteral("accepted")).toBool() && m_settings.enabled && !m_running) Start();
  });
  // Drop removes the client from the list before it emits, so the count already leaves out the
  // client that just went. The stream stops when the last signed-in agent is gone.
  connect(m_server, &SimSessionServer::clientDisconnected, this, [this] {
    if (m_server->LoggedInCount() == 0) Stop();
  });
}

void SimDemoStream::Configure(const Settings& settings) {
  m_settings = settings;
  // Stop runs first even when the new settings equal the old ones, so the old timers and any
  // pending withdrawals (through the generation bump) are discarded. A stream that restarts begins
  // again with the first delay.
  Stop();
  if (m_settings.enabled && m_server->LoggedInCount() > 0) Start();
}

void SimDemoStream::Start() {
  m_running = true;
  m_first.start(m_settings.firstDelayMs);
}

void SimDemoStream::Stop() {
  m_running = false;
  ++m_generation;
  m_first.stop();
  m_period.stop();
}

void SimDemoStream::SendOne() {
  // m_sent is never reset, so request numbers continue across restarts and Configure calls.
  const int n = ++m_sent;
  // The room is "DR", today's date as yyMMdd, a dash and the count padded to at least four digits.
  // The 7th request gets DR<yyMMdd>-0007, and the 10000th gets five digits.
  const QString room =
      QStringLiteral("DR%1-%2").arg(QDate::currentDate().toString(QStringLiteral("yyMMdd"))).arg(n, 4, 10, QLatin1Char('0'));
  // The name index is the seed plus the count, so consecutive requests step through CustomerName's
  // lists. The ID below is 20400 plus the count, so the 7th request gets CU-20407.
  const QString name = hvsim::CustomerName(m_seed + n);
  m_lastRoom = room;
  // Announced to all agents, as a customer's request from the service's web form is.
  m_server->Control(QStringLiteral("event"), {{QStringLiteral("event"), QStringLiteral("customer-request")},
                                              {QStringLiteral("via"), QStringLiteral("all")},
                                              {QStringLiteral("id"), QStringLiteral("CU-%1").arg(20400 + n)},
                                              {QStringLiteral("name"), name},
                                              {QStringLiteral("room"), room}});
  // With a withdrawal delay of 0 no timer is scheduled, and the request stays until the agent
  // answers it.
  if (m_settings.withdrawMs <= 0) return;
  // The generation is captured by value along with the room and name. If Stop runs before the
  // timer fires, the generation no longer matches and the withdrawal is skipped. The SetRoomTaken
  // callback is asked when the timer fires, and an unset callback treats every room as not taken.
  const int generation = m_generation;
  // The timer uses this object as its context, so it does not fire after the stream is destroyed.
  QTimer::singleShot(m_settings.withdrawMs, this, [this, generation, room, name] {
    if (generation != m_generation || (m_taken && m_taken(room))) return;
    ++m_withdrawn;
    m_server->Control(QStringLiteral("event"), {{QStringLiteral("event"), QStringLiteral("customer-withdrawn")},
                                                {QStringLiteral("via"), QStringLiteral("all")},
                                                {QStringLiteral("name"), name},
                                                {QStringLiteral("room"), room}});
  });
}

QJsonObject SimDemoStream::Control(const QJsonObject& args) {
  // The method works on a copy, so a refused request leaves the current settings untouched.
  Settings s = m_settings;
  // A missing key keeps its current value, while a non-number or a number outside low..high
  // refuses the whole request. A fractional value in range is cut to its whole part, so 1500.7
  // becomes 1500.
  const auto number = [&args](const char* key, int& out, int low, int high) {
    const QJsonValue v = args.value(QLatin1String(key));
    if (v.isUndefined()) return true;
    if (!v.isDouble() || v.toDouble() < low || v.toDouble() > high) return false;
    out = int(v.toDouble());
    return true;
  };
  const QJsonValue enabled = args.value(QStringLiteral("enabled"));
  if (!enabled.isUndefined() && !enabled.isBool())
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("enabled must be true or false")}};
  // toBool with the current value as its default keeps that value when "enabled" is absent.
  s.enabled = enabled.toBool(s.enabled);
  constexpr int kDay = 24 * 3600 * 1000;
  if (!number("first_delay_ms", s.firstDelayMs, 0, kDay) || !number("period_ms", s.periodMs, 0, kDay) ||
      !number("withdraw_ms", s.withdrawMs, 0, kDay))
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("first_delay_ms, period_ms and withdraw_ms must be numbers of 0..86400000")}};
  // The unknown-key check runs after the value checks, so a request with both a bad value and an
  // unknown key reports the bad value.
  for (auto it = args.begin(); it != args.end(); ++it) {
    static const QStringList kKeys{QStringLiteral("enabled"), QStringLiteral("first_delay_ms"),
                                   QStringLiteral("period_ms"), QStringLiteral("withdraw_ms")};
    if (!kKeys.contains(it.key()))
      return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("unknown key \"%1\"").arg(it.key())}};
  }
  // An empty object only reads the state. Any accepted key, even one that repeats the current
  // value, goes through Configure and so restarts a running stream.
  if (!args.isEmpty()) Configure(s);
  return State();
}

QJsonObject SimDemoStream::State() const {
  return {{QStringLiteral("ok"), true},
          {QStringLiteral("enabled"), m_settings.enabled},
          {QStringLiteral("first_delay_ms"), m_settings.firstDelayMs},
          {QStringLiteral("period_ms"), m_settings.periodMs},
          {QStringLiteral("withdraw_ms"), m_settings.withdrawMs},
          {QStringLiteral("running"), m_running},
          {QStringLiteral("sent"), m_sent},
          {QStringLiteral("withdrawn"), m_withdrawn},
          {QStringLiteral("last_room"), m_lastRoom}};
}
