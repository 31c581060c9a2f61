#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class SimSessionServer;

// The demo's stream of customers: once an agent has signed in on the SessionServer, a customer
// request arrives after a short wait and then about once a minute, each from another customer
// for a new room. A request the agent has not taken up by the time the withdrawal delay has
// passed is withdrawn (command 323), as the service does when a customer gives up waiting.
// The stream pauses while no agent is signed in and starts over at the next sign-in.
class SimDemoStream : public QObject {
  Q_OBJECT
 public:
  struct Settings {
    bool enabled = false;
    int firstDelayMs = 5000;
    int periodMs = 60000;
    int withdrawMs = 45000;  // 0: requests stay until the agent answers them
  };

  explicit SimDemoStream(SimSessionServer* server, QObject* parent = nullptr);

  void Configure(const Settings& settings);
  // True when the agent has taken up the room (the web side saw it asked for), so it is not
  // withdrawn.
  void SetRoomTaken(std::function<bool(const QString&)> taken) { m_taken = std::move(taken); }
  // POST /_sim/demo: merges enabled, first_delay_ms, period_ms, withdraw_ms; answers the state.
  // Refused with "error" when a value is of the wrong type or out of range.
  QJsonObject Control(const QJsonObject& args);
  QJsonObject State() const;

 private:
  void Start();
  void Stop();
  void SendOne();

  SimSessionServer* m_server;
  Settings m_settings;
  std::function<bool(const QString&)> m_taken;
  QTimer m_first;
  QTimer m_period;
  bool m_running = false;
  int m_generation = 0;  // bumps on Stop, so withdrawals of an earlier sign-in do not fire
  int m_seed = 0;
  int m_sent = 0;
  int m_withdrawn = 0;
  QString m_lastRoom;
};
