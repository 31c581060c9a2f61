// The pages a notice's answer posts to: the transfer and share confirmations, the action page,
// the mobile-viewer close page and the service's notice page; and the customers the
// SessionServer announced, which the request pages then know.
#include "tools/simulator/SimService.h"

#include <QUrlQuery>

namespace {

QString T(const char* tag, int value) {
  return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag)).arg(value);
}

SimResponse Code(int code) {
  SimResponse r;
  r.body = T("RETCODE", code).toUtf8();
  return r;
}

QString Field(const QList<QPair<QString, QString>>& form, const char* name) {
  for (const auto& f : form)
    if (f.first == QLatin1String(name)) return f.second;
  return QString();
}

}  // namespace

// URL_SESSIONTRANSFER_CONFIRM and URL_SUPPORT_ROUNDSHARE_CONFIRM: "encurid=..&sr_query=1|0".
SimResponse SimService::ConfirmPage(const SimRequest& req) const {
  const auto form = DecodeForm(req.body);
  if (!m_sessions.contains(Field(form, "encurid"))) return Code(9999);
  const QString query = Field(form, "sr_query");
  return Code(query == QLatin1String("0") || query == QLatin1String("1") ? 100 : 113);
}

// URL_AGENTACTION: cmd, encurid, room_id, waid, encwcid, customer_nm, relay_id, relay_role_id,
// separate_type. Any command with a known token and a room is taken ("REDISTRIBUTEOK" is the
// one the console sends).
SimResponse SimService::ActionPage(const SimRequest& req) {
  const auto form = DecodeForm(req.body);
  if (!m_sessions.contains(Field(form, "encurid"))) return Code(9999);
  const QString room = Field(form, "room_id");
  if (Field(form, "cmd").isEmpty() || room.isEmpty()) return Code(113);
  m_takenRooms.insert(room);
  return Code(100);
}

// URL_MOBILE_VIEWER_CLOSE: "room_id=..&encurid=..&guid=..&caller=viewer".
SimResponse SimService::ViewerClosePage(const SimRequest& req) const {
  const auto form = DecodeForm(req.body);
  if (!m_sessions.contains(Field(form, "encurid"))) return Code(9999);
  if (Field(form, "room_id").isEmpty() || Field(form, "guid").isEmpty()) return Code(113);
  return Code(100);
}

// The notice page that command 621 names by default: a small HTML page, so the console's web view
// has something real to show.
SimResponse SimService::NoticePage(const SimRequest& req) const {
  const QUrlQuery query(req.query);
  const QString id = query.queryItemValue(QStringLiteral("agentNoticeId")).toHtmlEscaped();
  const QString language = query.queryItemValue(QStringLiteral("language")).toHtmlEscaped();
  SimResponse r;
  r.body = QStringLiteral(
               "<!DOCTYPE html><html lang=\"%2\"><head><meta charset=\"utf-8\"><title>Notice %1</title></head>"
               "<body style=\"font-family:sans-serif;margin:24px\"><h1>Service notice %1</h1>"
               "<p>Maintenance is planned for Saturday 02:00&ndash;04:00. Sessions that run then will be "
               "interrupted.</p></body></html>\n")
               .arg(id, language)
               .toUtf8();
  return r;
}

// page_answer: {"<page>": "hang" | "drop" | "empty" | {"status": n, "raw": text}}.
bool SimService::ScriptedAnswer(const QString& page, SimResponse& out) const {
  const QJsonValue v = m_config.value(QStringLiteral("page_answer")).toObject().value(page);
  if (v.isUndefined()) return false;
  out = SimResponse();
  if (v.isString()) {
    const QString mode = v.toString();
    out.hang = mode == QLatin1String("hang");
    out.drop = mode == QLatin1String("drop");
    return true;  // "empty" (or anything else): 200 without a body
  }
  const QJsonObject o = v.toObject();
  out.status = o.value(QStringLiteral("status")).toInt(200);
  out.body = o.value(QStringLiteral("raw")).toString().toUtf8();
  return true;
}

void SimService::AnnounceCustomer(const QString& room, const QString& customerId, const QString& name) {
  if (room.isEmpty()) return;
  m_customers.insert(room, {customerId, name});
}

bool SimService::IsRoomTaken(const QString& room) const { return m_takenRooms.contains(room); }
