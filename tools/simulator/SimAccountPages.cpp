// The demo account's own pages.
// - ChangePassword.aspx (URL_CHANGEPASSWORD): "userid", "old", "pwd", "confirm", "lang"; the
//   three passwords come as the console's cipher writes them and are decrypted as the sign-in
//   page does. A change that passes the checks really replaces the demo password (until
//   /_sim/reset) and ends a scripted expiry. JSON answer {"retcode": n, "message": text}.
//   Scriptable: change_password_retcode (refuse with that code) and change_password_message.
// - KillAgent.aspx (URL_KILLAGENT): "encurid"; closes the account's other connections, so the
//   next sign-in is no longer answered 109. kill_answer "" answers an empty page (a failure).
// - A login refused with 122/123 carries PASSWORD_EXPIRED_MESSAGE and URL_CHANGEPASSWORD; one
//   refused with 109 carries ENCURID (this attempt's token), URL_KILLAGENT, AGENT_FORCED_KILL
//   (forced_kill, default 1), INUSECOUNT and INUSERLIST. in_use_list is an array of
//   {encurid, usrname, pcname, localaddr} or a raw text (a malformed list); in_use_self puts the
//   attempt's own token first; in_use_count overrides the count.
#include "tools/simulator/SimService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString Tag(const char* tag, const QString& value) {
  const QString name = QString::fromLatin1(tag);
  return QLatin1Char('<') + name + QLatin1Char('>') + value + QLatin1String("</") + name + QLatin1Char('>');
}

QString Field(const QList<QPair<QString, QString>>& form, const char* name) {
  for (const auto& f : form)
    if (f.first == QLatin1String(name)) return f.second;
  return QString();
}

SimResponse JsonAnswer(int code, const QString& message) {
  SimResponse r;
  r.contentType = "application/json";
  r.body = QJsonDocument(QJsonObject{{QStringLiteral("retcode"), code}, {QStringLiteral("message"), message}})
               .toJson(QJsonDocument::Compact);
  return r;
}

}  // namespace

SimResponse SimService::ChangePasswordPage(const SimRequest& req) {
  const auto form = DecodeForm(req.body);
  if (m_config.contains(QStringLiteral("change_password_retcode")))
    return JsonAnswer(m_config.value(QStringLiteral("change_password_retcode")).toInt(),
                      m_config.value(QStringLiteral("change_password_message")).toString());
  const QString current = DecryptPassword(Field(form, "old"));
  const QString next = DecryptPassword(Field(form, "pwd"));
  const QString confirm = DecryptPassword(Field(form, "confirm"));
  if (Field(form, "userid") != QLatin1String(kDemoId)) return JsonAnswer(201, QStringLiteral("This ID is not known."));
  if (current != m_demoPassword) return JsonAnswer(202, QStringLiteral("The current password is not correct."));
  if (next.isEmpty()) return JsonAnswer(204, QStringLiteral("The new password could not be read."));
  if (next != confirm) return JsonAnswer(203, QStringLiteral("The new password and its confirmation differ."));
  if (next == current) return JsonAnswer(205, QStringLiteral("The new password must differ from the current one."));
  m_demoPassword = next;
  m_config.remove(QStringLiteral("password_expired"));
  const int forced = m_config.value(QStringLiteral("login_retcode")).toInt(0);
  if (forced == 122 || forced == 123) m_config.remove(QStringLiteral("login_retcode"));
  return JsonAnswer(100, QStringLiteral("Your password has been changed."));
}

SimResponse SimService::KillAgentPage(const SimRequest& req) {
  SimResponse r;
  if (m_config.contains(QStringLiteral("kill_answer"))) {
    r.body = m_config.value(QStringLiteral("kill_answer")).toString().toUtf8();
    return r;
  }
  const QString token = Field(DecodeForm(req.body), "encurid");
  if (token.isEmpty()) {
    r.body = Tag("RETCODE", QStringLiteral("113")).toUtf8();
    return r;
  }
  if (m_config.value(QStringLiteral("login_retcode")).toInt(0) == 109) m_config.remove(QStringLiteral("login_retcode"));
  m_config.remove(QStringLiteral("in_use_list"));
  r.body = Tag("RETCODE", QStringLiteral("100")).toUtf8();
  return r;
}

QString SimService::RefusalTags(int serverIndex, bool tls, int code) {
  const QString base = BaseUrl(serverIndex, tls);
  if (code == 122 || code == 123) return Tag("URL_CHANGEPASSWORD", base + QStringLiteral("ChangePassword.aspx"));
  // 109: the refused attempt still gets a token of its own, which the forced close names.
  const QString encurid =
      QStringLiteral("ENC%1%2").arg(QDateTime::currentMSecsSinceEpoch() % 100000000).arg(++m_sessionCounter);
  QString list;
  int count = 0;
  if (m_config.value(QStringLiteral("in_use_self")).toBool()) {
    list += Tag("ENCURID", encurid) + Tag("USRNAME", QString::fromLatin1(kDemoName)) +
            Tag("PCNAME", QStringLiteral("THIS-PC")) + Tag("LOCALADDR", QStringLiteral("127.0.0.1"));
    ++count;
  }
  const QJsonValue configured = m_config.value(QStringLiteral("in_use_list"));
  if (configured.isString()) {
    list += configured.toString();
  } else {
    for (const QJsonValue& v : configured.toArray()) {
      const QJsonObject o = v.toObject();
      list += Tag("ENCURID", o.value(QStringLiteral("encurid")).toString()) +
              Tag("USRNAME", o.value(QStringLiteral("usrname")).toString()) +
              Tag("PCNAME", o.value(QStringLiteral("pcname")).toString()) +
              Tag("LOCALADDR", o.value(QStringLiteral("localaddr")).toString());
      ++count;
    }
  }
  count = m_config.value(QStringLiteral("in_use_count")).toInt(count);
  return Tag("ENCURID", encurid) + Tag("URL_KILLAGENT", base + QStringLiteral("KillAgent.aspx")) +
         Tag("AGENT_FORCED_KILL", QString::number(m_config.value(QStringLiteral("forced_kill")).toInt(1))) +
         Tag("INUSECOUNT", QString::number(count)) + Tag("INUSERLIST", list);
}
