#pragma once

#include "agent/session/CopyDataDecoder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// The line commands that drive a test peer (from a script file or its control socket) and the
// pieces of them that are pure code: splitting a line, building the block of a "send" from its
// fields, and turning a received block into a JSON record. docs/test-peers.md lists the commands.
//
//   hv::peers::Command c;
//   QString error;
//   if (!hv::peers::ParseCommand(QStringLiteral("send 1302 name=\"Jane Doe\""), c, &error)) ...;
namespace hv::peers {

// Who this peer says it is; the defaults of every record it sends.
struct Identity {
  QString room;      // the session's room ID (the header's szKey)
  QString guid;      // viewer GUID or chat GUID
  QString name;      // customer name
  int32_t kind = 2;  // ViewerInfo Kind: 8 mobile, 32 camera, else PC
  QString connCode;
};

struct Command {
  QString verb;                    // lower case
  QStringList args;                // positional arguments after the verb
  QMap<QString, QString> fields;   // key=value arguments, keys in lower case
};

// Splits a line into verb, positional arguments and key=value fields. Values may be quoted
// ("Jane Doe", with \" and \\ inside quotes). False with a reason for an empty line, an
// unterminated quote, a repeated field or an unknown verb.
bool ParseCommand(const QString& line, Command& out, QString* error);

// The verbs ParseCommand accepts.
QStringList KnownVerbs();

// A copy-data identifier given as a number or as its RM_ name ("1302", "RM_VIEWER_READY").
bool ParseIdentifier(const QString& text, uint32_t& id);

struct SendSpec {
  uint32_t id = 0;
  QByteArray block;
  int timeoutMs = 5000;
};

// The block of "send <id> [fields]": the record the identifier carries, filled from the fields and
// else from `me`, after a header with key (default me.room), value and length (default the
// record's size). raw=<hex> sends exactly those bytes. False with a reason for an unknown field
// or a value that is not a number where one is needed.
bool BuildSend(const Command& command, const Identity& me, SendSpec& out, QString* error);

// The fields "send" takes for an identifier, for the error text.
QStringList FieldsFor(uint32_t id);

// A received block as DecodePeerCopyData read it: status, header and the record's fields.
QJsonObject DecodedToJson(const copydata::Decoded& decoded);

}  // namespace hv::peers
