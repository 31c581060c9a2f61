/*
 * Builds a form body: each Add escapes its value through FormValue, fields keep their insertion
 * order, and Text joins them with "&" and turns every space into "+".
 */
#include "common/FormBody.h"

namespace hv {

QString FormValue(QString v) {
  // "%" goes first; escaping it later would re-escape the escapes added below, so "&" would end up
  // as "%2526".
  v.replace(QLatin1Char('%'), QLatin1String("%25"));
  v.replace(QLatin1Char('&'), QLatin1String("%26"));
  v.replace(QLatin1Char('+'), QLatin1String("%2b"));
  v.replace(QLatin1Char('='), QLatin1String("%3d"));
  return v;
}

FormBody& FormBody::Add(const char* name, const QString& value) { return AddEncoded(name, FormValue(value)); }

FormBody& FormBody::Add(const char* name, int value) { return AddEncoded(name, QString::number(value)); }

FormBody& FormBody::AddEncoded(const char* name, const QString& value) {
  m_fields.append({name, value});
  return *this;
}

QString FormBody::Text() const {
  QString body;
  for (const auto& f : m_fields) {
    if (!body.isEmpty()) body += QLatin1Char('&');
    body += QLatin1String(f.first) + QLatin1Char('=') + f.second;
  }
  body.replace(QLatin1Char(' '), QLatin1Char('+'));
  return body;
}

}  // namespace hv
