/*
 * Builds and sends the password change request. PasswordChangeBody encrypts the three passwords,
 * gives both the plain and the encrypted forms to the developer log as secrets, and returns a form
 * body with the ID and language. PostPasswordChange puts the url and body on the given WebQuery
 * and performs it. It then reads retcode and message from the answer, or records why there was
 * none.
 */
#include "agent/startup/DlgPasswordChange.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/WebQuery.h"
#include "common/Cipher.h"
#include "common/FormBody.h"

namespace account {

QString PasswordChangeBody(const QString& id, const QString& current, const QString& next, const QString& confirm,
                           const QString& language) {
  const QString oldSecret = hv::EncryptText(current);
  const QString newSecret = hv::EncryptText(next);
  const QString confirmSecret = hv::EncryptText(confirm);
  DeveloperLog& log = DeveloperLog::Instance();
  // The plain and encrypted values are registered with the log before any request is made.
  for (const QString* s : {&current, &next, &confirm, &oldSecret, &newSecret, &confirmSecret}) log.AddSecret(*s);
  return hv::FormBody()
      .Add("userid", id)
      .AddEncoded("old", oldSecret)
      .AddEncoded("pwd", newSecret)
      .AddEncoded("confirm", confirmSecret)
      .Add("lang", language)
      .Text();
}

PasswordChangeAnswer PostPasswordChange(WebQuery& query, const QString& url, const QString& body) {
  PasswordChangeAnswer a;
  query.SetUrl(url);
  query.SetBody(body);
  int status = 0;
  HVLOG(0, "-> Web Query::ChangePassword");
  // An empty url skips the request; it counts as no answer and gets its own error text instead of
  // the query's last error.
  a.answered = !url.isEmpty() && query.Perform(QStringLiteral("UTF-8"), status);
  if (a.answered) {
    a.retcode = query.AnswerMember(QStringLiteral("retcode"));
    a.message = query.AnswerMember(QStringLiteral("message"));
  } else {
    a.error = url.isEmpty() ? QStringLiteral("no URL_CHANGEPASSWORD") : query.LastError();
  }
  HVLOG(a.answered ? 0 : 3, "<- Web Query::ChangePassword, Result = %d, retcode : %s, status : %d %s", a.answered ? 1 : 0,
        qUtf8Printable(a.retcode), status, qUtf8Printable(a.error));
  return a;
}

}  // namespace account
