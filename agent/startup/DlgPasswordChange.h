#pragma once

#include <QString>

class WebQuery;

// The password change call, apart from its dialog: the form body and the reading of the
// service's JSON answer. Both run on the dialog's worker thread.
namespace account {

// "userid=..&old=..&pwd=..&confirm=..&lang=..": the ID and the language encoded as every form
// value is; each password as the cipher gives it (already escaped for a form). The typed texts
// are encrypted into copies, so a second press never encrypts an encrypted text again.
QString PasswordChangeBody(const QString& id, const QString& current, const QString& next, const QString& confirm,
                           const QString& language);

struct PasswordChangeAnswer {
  bool answered = false;  // a whole answer came from the service
  QString retcode;        // "retcode" of the JSON answer as text ("100": changed)
  QString message;        // "message" of the JSON answer: the service's own words
  QString error;          // why nothing came (for the log)
  bool Changed() const { return answered && retcode == QLatin1String("100"); }
};

// One post of body to url with the query (its proxy set by the caller).
PasswordChangeAnswer PostPasswordChange(WebQuery& query, const QString& url, const QString& body);

}  // namespace account
