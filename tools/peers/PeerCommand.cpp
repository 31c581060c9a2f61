/*
 * Parses the text command lines that drive a test peer, builds the byte block for a "send" command
 * and turns a decoded incoming block back into JSON. ParseCommand splits a line into a verb,
 * positional arguments and key=value fields. BuildSend reads the identifier from the one
 * positional argument and picks a record shape for it with ShapeOf. It then checks the fields
 * against FieldsFor and writes the record after a CopyDataHeader. RecordFields and DecodedToJson
 * use the same field names for each record, so a field seen in a recorded incoming entry can be
 * given back to "send" under that name. Nothing here keeps state between calls.
 */
#include "tools/peers/PeerCommand.h"

#include <cctype>
#include <variant>

namespace hv::peers {

namespace {

using namespace hv::copydata;

// Groups identifiers that carry the same record type; each value has one case in BuildSend's
// switch and one list in RecordFields.
enum class Shape { HeaderOnly, Viewer, Chat, Remote, Crm, Recording, Voice, ShareNotice, ShareInfo, Connect, Notice };

// Identifiers not listed here fall to HeaderOnly, including any number outside the named range,
// and "send" then writes the header with nothing after it.
Shape ShapeOf(uint32_t id) {
  switch (id) {
    case RM_VIEWER_READY: case RM_VIEWER_CONNECT: case RM_VIEWER_CLOSE: case RM_VIEWER_SESSION_CLOSE:
    case kPreparedViewerReady:
      return Shape::Viewer;
    case RM_CHAT_CONNECT_HV60: case RM_CHAT_CLOSED_HV60:
      return Shape::Chat;
    case RM_VIEWER_REMOTEINFO: return Shape::Remote;
    case RM_VIEWER_CRM_CONNCODE: return Shape::Crm;
    case RM_VIEWER_SCREEN_CLOSE: case RM_REMOTECAM_SOUND_CLOSE: return Shape::Recording;
    case RM_VIEWER_VOICECHAT: return Shape::Voice;
    case kShareNotice317: case kShareNotice318: case kTransferNotice366: case kTransferNotice367:
      return Shape::ShareNotice;
    case kShareInfo319: case kTransferInfo368: return Shape::ShareInfo;
    case kCustomerConnect: return Shape::Connect;
    case kCustomerPreparing: case kCustomerDownloadFile: return Shape::Notice;
    default: return Shape::HeaderOnly;
  }
}

// The record fields "send" accepts for a shape, without the header fields that FieldsFor appends;
// they are the same keys DecodedToJson writes for that record.
QStringList RecordFields(Shape shape) {
  switch (shape) {
    case Shape::Viewer: return {QStringLiteral("guid"), QStringLiteral("kind"), QStringLiteral("name"), QStringLiteral("conncode")};
    case Shape::Chat: return {QStringLiteral("room"), QStringLiteral("guid"), QStringLiteral("name")};
    case Shape::Remote: return {QStringLiteral("info"), QStringLiteral("address")};
    case Shape::Crm: return {QStringLiteral("conncode"), QStringLiteral("gateurl")};
    case Shape::Recording: return {QStringLiteral("folder"), QStringLiteral("file")};
    case Shape::Voice: return {QStringLiteral("state")};
    case Shape::ShareNotice: return {QStringLiteral("requesterid"), QStringLiteral("requestername"), QStringLiteral("room")};
    case Shape::ShareInfo: return {QStringLiteral("urid"), QStringLiteral("guid"), QStringLiteral("room")};
    case Shape::Connect: return {QStringLiteral("room"), QStringLiteral("browser"), QStringLiteral("third"), QStringLiteral("helperurl"), QStringLiteral("os")};
    case Shape::Notice: return {QStringLiteral("text")};
    case Shape::HeaderOnly: return {};
  }
  // Reached only if shape holds a value outside the enum, so the function still returns a list.
  return {};
}

// An absent key yields fallback with no range check. A present one must parse and lie in [lo, hi],
// or error is set and false is returned, so error must point somewhere whenever the field is
// present.
bool ToInt(const QMap<QString, QString>& f, const QString& key, qint64 fallback, qint64 lo, qint64 hi, qint64& out,
           QString* error) {
  if (!f.contains(key)) {
    out = fallback;
    return true;
  }
  bool ok = false;
  // Base 0 reads a leading "0x" as hexadecimal and a leading "0" as octal, so "0x10" and "16" both
  // give 16 and "010" gives 8; an empty value fails.
  out = f.value(key).toLongLong(&ok, 0);
  if (!ok || out < lo || out > hi) {
    *error = QStringLiteral("%1=%2 is not a number from %3 to %4").arg(key, f.value(key)).arg(lo).arg(hi);
    return false;
  }
  return true;
}

}  // namespace

// ParseCommand refuses any verb not in this list, and its error text lists the verbs in this
// order.
QStringList KnownVerbs() {
  return {QStringLiteral("send"),  QStringLiteral("message"), QStringLiteral("post"), QStringLiteral("alive"),
          QStringLiteral("set"),   QStringLiteral("close-reply"), QStringLiteral("announce"),
          QStringLiteral("dump"),  QStringLiteral("status"),  QStringLiteral("wait"), QStringLiteral("quit"),
          QStringLiteral("netsend"), QStringLiteral("start")};
}

// Example: send 1302 x=1 "a b" gives the tokens send, 1302, x=1 and "a b" without its quotes, so
// verb "send", args [1302, "a b"] and fields {x: "1"}.
bool ParseCommand(const QString& line, Command& out, QString* error) {
  // Resets out so that a failed parse never leaves parts of an earlier command in it.
  out = Command();
  QStringList tokens;
  QString token;
  bool inToken = false, quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      // Inside quotes a backslash takes the next character as it is. A backslash that ends the
      // line is kept, but the quote is then unterminated and the line is refused.
      if (c == QLatin1Char('\\') && i + 1 < line.size()) {
        token += line[++i];
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        token += c;
      }
    } else if (c.isSpace()) {
      if (inToken) tokens << token;
      token.clear();
      inToken = false;
    } else {
      inToken = true;
      // A quote may open in the middle of a token, so key="a b" is the single token key=a b. Empty
      // quotes still make an empty token, because inToken is already set.
      if (c == QLatin1Char('"'))
        quoted = true;
      else
        token += c;
    }
  }
  if (quoted) {
    *error = QStringLiteral("unterminated quote");
    return false;
  }
  // The last token has no whitespace after it, so it is pushed here.
  if (inToken) tokens << token;
  if (tokens.isEmpty()) {
    *error = QStringLiteral("empty command");
    return false;
  }
  // Verbs are matched in lower case, so "SEND" works like "send".
  out.verb = tokens.takeFirst().toLower();
  if (!KnownVerbs().contains(out.verb)) {
    *error = QStringLiteral("unknown command \"%1\" (commands: %2)").arg(out.verb.left(40), KnownVerbs().join(QLatin1Char(' ')));
    return false;
  }
  for (const QString& t : tokens) {
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // eq <= 0 covers both no '=' (-1) and a leading '=' (0), so "=x" becomes a positional argument
    // rather than a field with an empty key.
    if (eq <= 0) {
      out.args << t;
      continue;
    }
    // Keys are lowered before the duplicate check, so Name=a name=b is refused. Values keep their
    // case, and only the first '=' splits, so a value may itself contain '='.
    const QString key = t.left(eq).toLower();
    if (out.fields.contains(key)) {
      *error = QStringLiteral("field %1 given twice").arg(key);
      return false;
    }
    out.fields.insert(key, t.mid(eq + 1));
  }
  return true;
}

// A number is tried first, in base 0 as in ToInt. A name is found by comparing CopyDataName for
// every identifier from 1000 to 1400, so a name outside that range, or text without the RM_
// prefix, is not found. id is left untouched when false is returned.
bool ParseIdentifier(const QString& text, uint32_t& id) {
  bool ok = false;
  const qulonglong n = text.toULongLong(&ok, 0);
  if (ok) {
    // A number wider than 32 bits, such as 0x100000000, is refused rather than cut down.
    if (n > 0xFFFFFFFFull) return false;
    id = uint32_t(n);
    return true;
  }
  if (!text.startsWith(QStringLiteral("RM_"), Qt::CaseInsensitive)) return false;
  for (uint32_t candidate = 1000; candidate <= 1400; ++candidate) {
    if (CopyDataName(candidate).compare(text, Qt::CaseInsensitive) == 0) {
      id = candidate;
      return true;
    }
  }
  return false;
}

// Every shape except Chat takes the header field "key", because a chat block has no header.
// Example: RM_VIEWER_REMOTEINFO takes info address key value length timeout raw.
QStringList FieldsFor(uint32_t id) {
  QStringList fields = RecordFields(ShapeOf(id));
  if (ShapeOf(id) != Shape::Chat) fields << QStringLiteral("key");
  fields << QStringLiteral("value") << QStringLiteral("length") << QStringLiteral("timeout") << QStringLiteral("raw");
  return fields;
}

// The steps run in this order: parse the identifier, check every field name, check the numeric
// fields, then either copy raw bytes or build the record and put a header before it. Any text
// field not given falls back to a value from me.
bool BuildSend(const Command& command, const Identity& me, SendSpec& out, QString* error) {
  // Exactly one positional argument, the identifier, is allowed; extra words are refused here.
  if (command.args.size() != 1 || !ParseIdentifier(command.args[0], out.id)) {
    *error = QStringLiteral("usage: send <id or RM_ name> [field=value ...]");
    return false;
  }
  const QMap<QString, QString>& f = command.fields;
  const QStringList allowed = FieldsFor(out.id);
  // All field names are checked before any is used, so a misspelt field fails the whole command
  // instead of being dropped.
  for (auto it = f.begin(); it != f.end(); ++it) {
    if (!allowed.contains(it.key())) {
      *error = QStringLiteral("unknown field \"%1\" for %2 (fields: %3)")
                   .arg(it.key().left(40), CopyDataName(out.id), allowed.join(QLatin1Char(' ')));
      return false;
    }
  }
  qint64 timeout = 0, value = 0, kind = 0, state = 0;
  // Every numeric field is checked even where the shape does not use it, so kind=x fails for a
  // Voice send as well. timeout is 1 to 600000 with a default of 5000, value must fit 32 bits
  // unsigned, and kind and state must fit 32 bits signed.
  if (!ToInt(f, QStringLiteral("timeout"), 5000, 1, 600000, timeout, error)) return false;
  if (!ToInt(f, QStringLiteral("value"), 0, 0, 0xFFFFFFFFll, value, error)) return false;
  if (!ToInt(f, QStringLiteral("kind"), me.kind, INT32_MIN, INT32_MAX, kind, error)) return false;
  if (!ToInt(f, QStringLiteral("state"), 1, INT32_MIN, INT32_MAX, state, error)) return false;
  // Set before the raw branch, so raw sends honour timeout= as well.
  out.timeoutMs = int(timeout);

  // raw= replaces both header and record. Other fields were still checked above, but they have no
  // effect on the bytes.
  if (f.contains(QStringLiteral("raw"))) {
    const QByteArray hex = f.value(QStringLiteral("raw")).toLatin1();
    for (char c : hex) {
      // QByteArray::fromHex skips characters it cannot read, so each one is checked first. The
      // uchar cast keeps isxdigit defined for bytes above 127.
      if (!std::isxdigit(uchar(c))) {
        *error = QStringLiteral("raw= takes hexadecimal digits");
        return false;
      }
    }
    // For example "0aff" gives two bytes, and "abc" is refused here.
    if (hex.size() % 2 != 0) {
      *error = QStringLiteral("raw= needs an even number of hexadecimal digits");
      return false;
    }
    out.block = QByteArray::fromHex(hex);
    return true;
  }

  // Only an absent key falls back; a field given empty, such as name=, is sent empty.
  auto text = [&](const char* key, const QString& fallback) {
    const QString k = QLatin1String(key);
    return f.contains(k) ? f.value(k) : fallback;
  };
  const Shape shape = ShapeOf(out.id);
  QByteArray payload;
  switch (shape) {
    case Shape::Viewer: {
      ViewerInfo r;
      r.GUID = text("guid", me.guid);
      r.Kind = int32_t(kind);
      r.CustomerName = text("name", me.name);
      r.ConnCode = text("conncode", me.connCode);
      payload = r.Write();
      break;
    }
    // The chat record is the whole block, so key, value and length play no part. name defaults to
    // me.name only for RM_CHAT_CONNECT_HV60 and is empty for the closed notice.
    case Shape::Chat: {
      ChatSessionRecord r;
      r.RoomID = text("room", me.room);
      r.ChatGUID = text("guid", me.guid);
      r.CustomerName = out.id == RM_CHAT_CONNECT_HV60 ? text("name", me.name) : text("name", QString());
      out.block = r.Write();  // in place of the header
      return true;
    }
    case Shape::Remote: {
      RemoteInfoRecord r;
      r.Information = text("info", me.name);
      r.Address = text("address", QString());
      payload = r.Write();
      break;
    }
    case Shape::Crm: {
      CrmConnRecord r;
      r.szConnCode = text("conncode", me.connCode);
      r.szGateURL = text("gateurl", QString());
      payload = r.Write();
      break;
    }
    case Shape::Recording: {
      RecordingRecord r;
      r.Folder = text("folder", QString());
      r.File = text("file", QString());
      payload = r.Write();
      break;
    }
    case Shape::Voice: {
      VoiceChatState r;
      r.State = int32_t(state);
      payload = r.Write();
      break;
    }
    case Shape::ShareNotice: {
      ShareNoticeRecord r;
      r.RequesterID = text("requesterid", QString());
      r.RequesterName = text("requestername", QString());
      r.RoomID = text("room", me.room);
      payload = r.Write();
      break;
    }
    case Shape::ShareInfo: {
      ShareInfoRecord r;
      r.URID = text("urid", QString());
      r.GUID = text("guid", me.guid);
      r.RoomID = text("room", me.room);
      payload = r.Write();
      break;
    }
    case Shape::Connect: {
      CustomerConnectRecord r;
      r.RoomID = text("room", me.room);
      r.BrowserName = text("browser", QString());
      r.ThirdText = text("third", QString());
      r.HelperCustomerURL = text("helperurl", QString());
      r.OsName = text("os", QString());
      payload = r.Write();
      break;
    }
    case Shape::Notice: {
      NoticeTextRecord r;
      r.Text = text("text", QString());
      payload = r.Write();
      break;
    }
    // Leaves payload empty, so length defaults to 0 and the block is the header alone.
    case Shape::HeaderOnly:
      break;
  }
  // length defaults to the payload's real size but accepts any 32-bit number, so a header can
  // claim more or fewer bytes than actually follow it.
  qint64 length = 0;
  if (!ToInt(f, QStringLiteral("length"), payload.size(), 0, 0xFFFFFFFFll, length, error)) return false;
  CopyDataHeader header;
  header.value = uint32_t(value);
  header.length = uint32_t(length);
  // The header key defaults to the room ID.
  header.szKey = text("key", me.room);
  out.block = header.Write() + payload;
  return true;
}

// Any status other than Ok and Malformed is written as "ignored". reason and note appear only when
// they are not empty, and key, value and length only when a header was decoded.
QJsonObject DecodedToJson(const copydata::Decoded& d) {
  QJsonObject o;
  o.insert(QStringLiteral("status"), d.status == DecodeStatus::Ok          ? QStringLiteral("ok")
                                     : d.status == DecodeStatus::Malformed ? QStringLiteral("malformed")
                                                                           : QStringLiteral("ignored"));
  if (!d.reason.isEmpty()) o.insert(QStringLiteral("reason"), d.reason);
  if (!d.note.isEmpty()) o.insert(QStringLiteral("note"), d.note);
  if (d.hasHeader) {
    o.insert(QStringLiteral("key"), d.header.szKey);
    o.insert(QStringLiteral("value"), qint64(d.header.value));
    o.insert(QStringLiteral("length"), qint64(d.header.length));
  }
  // The visitor sets r only for the listed record types; any other alternative leaves r empty, so
  // no "record" key is written.
  QJsonObject r;
  std::visit(
      [&r](const auto& rec) {
        using T = std::decay_t<decltype(rec)>;
        if constexpr (std::is_same_v<T, ViewerInfo>) {
          r = {{QStringLiteral("guid"), rec.GUID}, {QStringLiteral("kind"), rec.Kind},
               {QStringLiteral("name"), rec.CustomerName}, {QStringLiteral("conncode"), rec.ConnCode}};
        } else if constexpr (std::is_same_v<T, ChatSessionRecord>) {
          r = {{QStringLiteral("room"), rec.RoomID}, {QStringLiteral("guid"), rec.ChatGUID},
               {QStringLiteral("name"), rec.CustomerName}};
        } else if constexpr (std::is_same_v<T, RemoteInfoRecord>) {
          r = {{QStringLiteral("info"), rec.Information}, {QStringLiteral("address"), rec.Address}};
        } else if constexpr (std::is_same_v<T, RecordingRecord>) {
          r = {{QStringLiteral("folder"), rec.Folder}, {QStringLiteral("file"), rec.File}};
        } else if constexpr (std::is_same_v<T, CrmConnRecord>) {
          r = {{QStringLiteral("conncode"), rec.szConnCode}, {QStringLiteral("gateurl"), rec.szGateURL}};
        } else if constexpr (std::is_same_v<T, VoiceChatState>) {
          r = {{QStringLiteral("state"), rec.State}};
        } else if constexpr (std::is_same_v<T, ShareNoticeRecord>) {
          r = {{QStringLiteral("requesterid"), rec.RequesterID}, {QStringLiteral("requestername"), rec.RequesterName},
               {QStringLiteral("room"), rec.RoomID}};
        } else if constexpr (std::is_same_v<T, ShareInfoRecord>) {
          r = {{QStringLiteral("urid"), rec.URID}, {QStringLiteral("guid"), rec.GUID}, {QStringLiteral("room"), rec.RoomID}};
        } else if constexpr (std::is_same_v<T, CustomerConnectRecord>) {
          r = {{QStringLiteral("room"), rec.RoomID}, {QStringLiteral("browser"), rec.BrowserName},
               {QStringLiteral("third"), rec.ThirdText}, {QStringLiteral("helperurl"), rec.HelperCustomerURL},
               {QStringLiteral("os"), rec.OsName}};
        } else if constexpr (std::is_same_v<T, NoticeTextRecord>) {
          r = {{QStringLiteral("text"), rec.Text}};
        }
      },
      d.record);
  // A listed record type always gives a non-empty object, even if all its strings are empty.
  if (!r.isEmpty()) o.insert(QStringLiteral("record"), r);
  return o;
}

}  // namespace hv::peers
