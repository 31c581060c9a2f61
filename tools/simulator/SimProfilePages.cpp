// The agent's account pages: the profile (URL_USER_INFO, tag format), its save
// (URL_USER_INFO_SAVE, multipart with the picture part "userImageFile") and the feedback post
// (URL_FEEDBACK). The demo profile lives in the configuration key "profile", so a test can
// script it and a save changes what the next load returns. Refusals: page_retcode.
#include "tools/simulator/SimService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The five tags ProfilePage writes, in this order, and the five values a save overwrites.
const char* const kProfileFields[] = {"familyName", "givenName", "displayName", "email", "tel"};

// Replaces "&" first so the entities added for "<" and ">" are not escaped a second time: "A&B<"
// becomes "A&amp;B&lt;".
QString Escaped(QString v) {
  // The service escapes the names in its tag answer.
  v.replace(QLatin1Char('&'), QLatin1String("&amp;"));
  v.replace(QLatin1Char('<'), QLatin1String("&lt;"));
  v.replace(QLatin1Char('>'), QLatin1String("&gt;"));
  return v;
}

QString Tag(const char* tag, const QString& value) {
  return QLatin1Char('<') + QLatin1String(tag) + QLatin1Char('>') + value + QLatin1String("</") + QLatin1String(tag) +
         QLatin1Char('>');
}

SimResponse Answer(const QString& text) {
  SimResponse r;
  r.body = text.toUtf8();
  return r;
}

}  // namespace

// Starts from fixed defaults and lets every key of the configured "profile" object replace or add
// to them, so a save stored there is what the next load reads.
QJsonObject SimService::DemoProfile() const {
  QJsonObject p{{QStringLiteral("familyName"), QStringLiteral("Agent")},
                {QStringLiteral("givenName"), QStringLiteral("Demo")},
                {QStringLiteral("displayName"), QString::fromLatin1(kDemoName)},
                {QStringLiteral("email"), QStringLiteral("demo@helvora.test")},
                {QStringLiteral("tel"), QStringLiteral("01012345678")}};
  const QJsonObject set = m_config.value(QStringLiteral("profile")).toObject();
  for (auto it = set.begin(); it != set.end(); ++it) p.insert(it.key(), it.value());
  return p;
}

SimResponse SimService::ProfilePage(const QString& encurid) const {
  if (!m_sessions.contains(encurid)) return Answer(Tag("RETCODE", QStringLiteral("9999")));
  const QJsonObject p = DemoProfile();
  QString text = Tag("RETCODE", QStringLiteral("100")) + Tag("userId", QString::fromLatin1(kDemoId));
  // Only the five listed keys are written, so extra keys in the configured profile never reach the
  // answer, and a missing one gives an empty tag.
  for (const char* f : kProfileFields) text += Tag(f, Escaped(p.value(QLatin1String(f)).toString()));
  return Answer(text);
}

SimResponse SimService::ProfileSavePage(const SimRequest& req) {
  QJsonArray fields, files;
  if (!DecodeMultipart(req.Header("Content-Type"), req.body, fields, files))
    return Answer(Tag("RETCODE", QStringLiteral("113")));  // not a multipart post
  QJsonObject got;
  // Each field arrives from DecodeMultipart as a [name, value] pair; a name sent twice keeps its
  // last value.
  for (const QJsonValue& f : fields) got.insert(f.toArray().at(0).toString(), f.toArray().at(1).toString());
  // The token is checked after the multipart parse, so a post that is not multipart answers 113
  // even with an unknown token.
  if (!m_sessions.contains(got.value(QStringLiteral("agentId")).toString()))
    return Answer(Tag("RETCODE", QStringLiteral("9999")));
  QJsonObject p = DemoProfile();
  // A field left out of the post is stored as an empty string rather than kept, and the picture
  // part in files is not stored.
  for (const char* f : kProfileFields) p.insert(QLatin1String(f), got.value(QLatin1String(f)).toString());
  m_config.insert(QStringLiteral("profile"), p);
  return Answer(Tag("RETCODE", QStringLiteral("100")));
}

SimResponse SimService::FeedbackPage(const SimRequest& req) const {
  const auto form = DecodeForm(req.body);
  QString agentId, section, email, content;
  // A name sent twice keeps its last value.
  for (const auto& f : form) {
    if (f.first == QLatin1String("agentId")) agentId = f.second;
    else if (f.first == QLatin1String("section")) section = f.second;
    else if (f.first == QLatin1String("email")) email = f.second;
    else if (f.first == QLatin1String("content")) content = f.second;
  }
  const int s = section.toInt();
  int code = 100;
  if (!m_sessions.contains(agentId)) code = 9999;
  else if (s < 1 || s > 4 || email.isEmpty() || content.isEmpty() || content.size() > 1000) code = 991;
  return Answer(Tag("RETCODE", QString::number(code)));
}
