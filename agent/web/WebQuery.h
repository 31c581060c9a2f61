#pragma once

#include "agent/web/HttpClient.h"

#include <QString>

#include <json/value.h>

#include <functional>

class AgentWeb;

// The panels' query object: one synchronous form post at a time on the caller's thread, with its
// own copy of the proxy settings, keeping the last answer both as text (for tag answers) and as
// the JSON value parsed from it. One object belongs to one thread; it takes no lock.
//
// Usage: SetProxyType / SetProxy (or TakeProxyFrom the web client), SetUrl, SetBody, Perform;
// on success AnswerText or AnswerMember. PerformOverServers adds the fail-over over the
// alternate authentication servers.
class WebQuery {
 public:
  static constexpr int kTextUnits = 51200;     // longest address and body
  static constexpr int kAnswerUnits = 102400;  // answer capacity; a longer answer is a failure
  static constexpr unsigned kRequestFlags = 0x04000100;

  WebQuery();
  ~WebQuery();
  WebQuery(const WebQuery&) = delete;
  WebQuery& operator=(const WebQuery&) = delete;

  // Proxy flags: bit 0 use the proxy, bit 2 discover it first (both needed for discovery).
  void SetProxyType(int flags) { m_proxyType = flags; }
  int ProxyType() const { return m_proxyType; }
  // Only used while bit 0 of the flags is set.
  void SetProxy(const QString& host, int port, const QString& user, const QString& password,
                const QString& discoveryUrl);
  // The web client's proxy flags, proxy record and discovery address, its trust anchors, time-out
  // and custom headers: what every panel hands over before its first query.
  void TakeProxyFrom(const HttpClient& web);

  void SetUrl(const QString& url) { m_url = url; }
  void SetBody(const QString& body) { m_body = body; }
  QString Url() const { return m_url; }
  // Answer capacity in UTF-16 units (kAnswerUnits unless set): a page whose answers are known to
  // run long (a chat transcript) sets more; a longer answer is still a failure.
  void SetAnswerUnits(int units) { m_http.SetAnswerUnits(units); }
  QString Body() const { return m_body; }

  // The post. True when a whole, non-empty answer came; then the answer text and value are
  // replaced. False for a transport failure, an empty answer, an address or body of
  // kTextUnits or more (not sent) and an answer longer than the capacity (not kept): the
  // previous answer stays readable. Answers 407 of a proxy get one repeat. The answer is
  // decoded from UTF-8 and kept as it came (no clean-up of "%26" and the like).
  bool Perform(const QString& encoding, int& status, int option = 0, unsigned requestFlags = kRequestFlags);

  // Perform under a name for the log lines ("-> Web Query::<name>", "<- Web Query::<name>,
  // Result = %d"), with the fail-over: when no answer came, each alternate authentication
  // server of web is tried in turn; makeUrl is asked for the address again after every switch
  // (the switch rewrote the service's addresses). cancel (optional) ends the walk.
  bool PerformOverServers(AgentWeb& web, const char* name, const std::function<QString()>& makeUrl, int& status,
                          const std::atomic<bool>* cancel = nullptr);

  QString AnswerText() const { return m_answerText; }
  const Json::Value& AnswerValue() const { return m_answerValue; }
  // The top-level member name of a JSON answer as text: strings as they are, integers and
  // other numbers in decimal, booleans "true"/"false"; empty for a missing member, null, an
  // array or an object, and for any answer that is not a JSON object.
  QString AnswerMember(const QString& name) const;

  // The answer's JSON value (comments allowed; null when the text is not JSON) and the member
  // rule of AnswerMember: the two steps that read the service's bytes.
  static Json::Value ParseAnswer(const QString& answer);
  static QString MemberText(const Json::Value& value, const QString& name);

  // Why the last Perform failed, for the caller's log or message (empty after a success).
  QString LastError() const { return m_lastError; }
  bool LastTruncated() const { return m_lastTruncated; }

  // The proxy values Perform would use, the password masked: for log lines only.
  QString ProxyLogLine() const;

 private:
  bool Refuse(const QString& why);

  HttpClient m_http;
  int m_proxyType = 0;
  QString m_proxyHost, m_proxyUser, m_proxyPassword, m_discoveryUrl;
  int m_proxyPort = 0;
  QString m_url, m_body;
  QString m_answerText;
  Json::Value m_answerValue;
  Json::Value m_requestValue;
  QString m_lastError;
  bool m_lastTruncated = false;
};
