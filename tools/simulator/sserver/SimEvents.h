#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Named SessionServer events ("customer-request", "transfer", "reconnect", ...) with named
// fields and everyday defaults, turned into the arguments of SimSessionServer's "push" action.
// A person trying an event by hand names only what matters to them; the tables of
// docs/simulator-sessionserver.md list every event, its fields and their defaults.
namespace hvsim {

struct EventFrame {
  bool ok = false;
  QString error;     // why the event was refused (ok false)
  QJsonObject push;  // the push action's arguments (command, sub, fields, ...)
  bool drop = false; // the event is "the server closes the connection", not a frame
};

// What the event builder may take from the running simulator for its defaults.
struct EventContext {
  QString serviceBase;  // e.g. "http://127.0.0.1:8080/AuthWeb/"; the service-url default
};

// Builds one event. Unknown events, unknown fields, fields of the wrong type and values out of
// range are refused with a reason; nothing is sent for them.
EventFrame BuildEvent(const QJsonObject& event, const EventContext& context = EventContext());
QStringList EventNames();

// A customer name from a small list of plausible names, varied by the index (the demo and the
// flood use it).
QString CustomerName(int index);

}  // namespace hvsim
