/*
 * Posts a form to one page address and keeps the reply both as text and as parsed JSON. Proxy
 * values are copied in through SetProxy or TakeProxyFrom, and Perform writes them into the owned
 * HttpClient's settings before each post, running discovery first when bits 0 and 2 are set. Every
 * failure path of Perform goes through Refuse, which records the reason and leaves the previous
 * answer in place. PerformOverServers runs Perform inside the web client's walk over alternate
 * authentication servers. MemberText turns one top-level JSON member into text.
 */
#include "agent/web/WebQuery.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"

#include <json/reader.h>

#include <memory>

// The transport starts with no proxy; Perform writes the real proxy values before each post.
WebQuery::WebQuery() {
  m_http.Settings().proxyType = 0;
  m_http.SetAnswerUnits(kAnswerUnits);
  m_http.SetCleanAnswer(false);
}

WebQuery::~WebQuery() = default;

void WebQuery::SetProxy(const QString& host, int port, const QString& user, const QString& password,
                        const QString& discoveryUrl) {
  m_proxyHost = host;
  m_proxyPort = port;
  m_proxyUser = user;
  m_proxyPassword = password;
  m_discoveryUrl = discoveryUrl;
}

// The flags are always copied, but the proxy record only when bit 0 is set. Headers are cleared
// before copying, so a repeated call never duplicates them.
void WebQuery::TakeProxyFrom(const HttpClient& web) {
  m_proxyType = web.Settings().proxyType;
  if (m_proxyType & 1) {
    const ServerRecord& p = web.Settings().proxy;
    SetProxy(p.Host(), p.port, p.User(), p.Password(), web.DiscoveryUrl());
  }
  m_http.SetCaFile(web.CaFile());
  m_http.SetTimeoutMs(web.TimeoutMs());
  m_http.ClearUserHeader();
  for (const auto& h : web.UserHeaders()) m_http.AddUserHeader(h.first, h.second);
}

// With bit 0 clear, host, user and password print empty and the port as 0, so unused leftover
// values never reach the log.
QString WebQuery::ProxyLogLine() const {
  const bool use = (m_proxyType & 1) != 0;
  // The password is a secret like the agent's own: never in the log, not even its length.
  const QString shownPassword = use && !m_proxyPassword.isEmpty() ? QStringLiteral("****") : QString();
  return QString::asprintf("strProxyIP : %s, strProxyID : %s, strProxyPW : %s, nProxyPort : %d",
                           qUtf8Printable(use ? m_proxyHost : QString()), qUtf8Printable(use ? m_proxyUser : QString()),
                           qUtf8Printable(shownPassword), use ? m_proxyPort : 0);
}

// Only the error text and the request value are touched. The stored answer text and value survive,
// and the false return lets every caller write "return Refuse(...)".
bool WebQuery::Refuse(const QString& why) {
  m_lastError = why;
  m_requestValue = Json::Value();
  HVLOG(3, "WebQuery::Perform %s", qUtf8Printable(why));
  return false;
}

bool WebQuery::Perform(const QString& encoding, int& status, int option, unsigned requestFlags) {
  Q_UNUSED(option);
  Q_UNUSED(requestFlags);  // no cache write, pragma no-cache: what every post of the client sends
  // Reset first so every early refusal reports status 0 and no truncation.
  status = 0;
  m_lastTruncated = false;
  const bool useProxy = (m_proxyType & 1) != 0;
  HVLOG(0, "m_Proxy.GetType : %d, bUseProxy : %d", m_proxyType, useProxy ? 1 : 0);
  // Only logged; the post goes ahead in UTF-8 whatever was asked.
  if (encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
    HVLOG(3, "WebQuery::Perform encoding %s asked for, the post is sent in UTF-8", qUtf8Printable(encoding));
  if (m_url.isEmpty()) return Refuse(QStringLiteral("no page address"));
  // A cut address or body would ask the service for something else than the caller meant.
  if (m_url.size() >= kTextUnits)
    return Refuse(QStringLiteral("address of %1 characters is too long, not sent").arg(m_url.size()));
  if (m_body.size() >= kTextUnits)
    return Refuse(QStringLiteral("body of %1 characters is too long, not sent").arg(m_body.size()));

  // Discovery probes the discovery address, or the page address when none was given; when it finds
  // nothing, the configured four values stay.
  if (useProxy && (m_proxyType & 4)) {
    // Discovery replaces the four values only when it found a proxy.
    if (m_http.DiscoverProxy(m_discoveryUrl.isEmpty() ? m_url : m_discoveryUrl)) {
      const ServerRecord& found = m_http.Settings().proxy;
      m_proxyHost = found.Host();
      m_proxyPort = found.port;
      m_proxyUser = found.User();
      m_proxyPassword = found.Password();
    }
  }
  HVLOG(0, "%s", qUtf8Printable(ProxyLogLine()));
  if (useProxy) DeveloperLog::Instance().AddSecret(m_proxyPassword);

  WebSettings& s = m_http.Settings();
  // With bit 0 clear, all four fields are blanked, so no earlier proxy lingers in the transport.
  s.proxyType = useProxy ? 1 : 0;  // discovery is done above, not again by the transport
  s.proxy.SetHost(useProxy ? m_proxyHost : QString());
  s.proxy.port = useProxy ? m_proxyPort : 0;
  s.proxy.SetUser(useProxy ? m_proxyUser : QString());
  s.proxy.SetPassword(useProxy ? m_proxyPassword : QString());

  QString answer;
  HttpClient::PostResult r = m_http.Post(m_url, m_body, answer);
  if (r.status == 407) {
    HVLOG(0, "proxy answered 407, posting once more");
    r = m_http.Post(m_url, m_body, answer);
  }
  // Copied even when the post failed, so the caller sees the status of the second try after a 407.
  status = r.status;
  m_requestValue = Json::Value();
  if (!r.ok) return Refuse(QStringLiteral("transport failed (%1): %2").arg(r.errorCode).arg(r.errorText));
  if (r.truncated) {
    m_lastTruncated = true;
    // A cut list would be shown as if it were whole.
    return Refuse(QStringLiteral("answer longer than %1 characters, not used").arg(m_http.AnswerUnits() - 1));
  }
  // A reply with no text is a failure whatever its status, even 200.
  if (answer.isEmpty()) return Refuse(QStringLiteral("empty answer (status %1)").arg(status));

  m_lastError.clear();
  m_answerText = answer;
  // A reply that is not JSON still counts as success: the value is null, and tag answers are read
  // from AnswerText.
  m_answerValue = ParseAnswer(answer);
  return true;
}

// failIfExtra rejects trailing text after the value, and stackLimit caps nesting at 256. Parse
// errors are cut to their first 200 characters in the log.
Json::Value WebQuery::ParseAnswer(const QString& answer) {
  // Parsed from the UTF-8 bytes: names in any script survive.
  const QByteArray bytes = answer.toUtf8();
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  builder["failIfExtra"] = true;  // "{..}}" is not an answer
  builder["stackLimit"] = 256;    // nesting deeper than any answer of the service is refused, not recursed into
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  try {
    if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &value, &errors)) {
      HVLOG(3, "WebQuery: the answer is not JSON (%s)", errors.substr(0, 200).c_str());
      return Json::Value();
    }
  } catch (const std::exception& e) {
    // The reader throws when the nesting limit is reached.
    HVLOG(3, "WebQuery: the answer is not JSON (%s)", e.what());
    return Json::Value();
  }
  return value;
}

bool WebQuery::PerformOverServers(AgentWeb& web, const char* name, const std::function<QString()>& makeUrl,
                                  int& status, const std::atomic<bool>* cancel) {
  int attempt = 0;
  return web.CallOverAuthServers(
      [&] {
        SetUrl(makeUrl());
        // attempt is captured by reference and counts across switches: attempts 0, 1 and 2 log the
        // suffixes "", " - 1" and " - 1".
        const char* suffix = attempt++ == 0 ? "" : " - 1";
        HVLOG(0, "-> Web Query::%s%s", name, suffix);
        const bool ok = Perform(QStringLiteral("UTF-8"), status);
        HVLOG(0, "<- Web Query::%s%s, Result = %d", name, suffix, ok ? 1 : 0);
        return ok;
      },
      cancel);
}

QString WebQuery::AnswerMember(const QString& name) const { return MemberText(m_answerValue, name); }

// The string is read through its begin/end range, so its full byte length is kept. Int64 is tested
// before UInt64, so only values above the signed range print as unsigned. Doubles use 17
// significant digits, so 0.1 prints as "0.10000000000000001".
QString WebQuery::MemberText(const Json::Value& value, const QString& name) {
  if (!value.isObject()) return QString();
  const QByteArray key = name.toUtf8();
  const Json::Value* v = value.find(key.constData(), key.constData() + key.size());
  if (!v) return QString();
  if (v->isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    v->getString(&begin, &end);
    return QString::fromUtf8(begin, qsizetype(end - begin));
  }
  if (v->isBool()) return v->asBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (v->isInt64()) return QString::number(v->asInt64());
  if (v->isUInt64()) return QString::number(v->asUInt64());
  if (v->isDouble()) return QString::number(v->asDouble(), 'g', 17);
  return QString();
}
