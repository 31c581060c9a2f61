/*
 * Runs one libcurl easy transfer per call on the caller's thread. Transfer gets the loaded table
 * through ReadyCurl and builds a Handle; Prepare sets the shared options, KeepAnswer points the
 * body at a bounded memory sink, then Finish turns libcurl's code into a PostResult and ReadAnswer
 * decodes and cleans the text. The Handle's keep list holds every byte array whose pointer libcurl
 * was given, so each one outlives easy_perform. Proxy discovery can overwrite the settings' proxy
 * record before a post. A thread-local cap can shorten the time-out for one thread, and
 * m_lastError is shared by all threads.
 */
#include "agent/web/HttpClient.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/CurlApi.h"
#include "platform/net/NetModule.h"


namespace {

size_t WriteBody(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* sink = static_cast<hv::AnswerSink*>(user);
  const size_t n = size * nmemb;
  const qsizetype room = sink->limit - sink->data.size();
  // room is what is left of the limit. A chunk that does not fit is cut to room, and returning 0
  // makes libcurl stop. Example: limit 30724, 30700 held, 100 offered: 24 are kept and truncated
  // is set.
  if (qsizetype(n) > room) {
    sink->data.append(ptr, room);
    sink->truncated = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR; what we have is the answer
  }
  sink->data.append(ptr, qsizetype(n));
  return n;
}

}  // namespace

void hv::KeepAnswer(const CurlApi& api, CURL* c, AnswerSink& sink, int units) {
  // Raw bytes kept from an answer: enough for the capacity in any UTF-8 text.
  sink.limit = qsizetype(units) * 3 + 4;
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
}

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

void HttpClient::AddUserHeader(const QString& name, const QString& value) {
  // Removing first keeps one entry per name, compared case-insensitively; re-adding a name moves
  // it to the end.
  DelUserHeader(name);
  m_headers.append({name, value});
}

void HttpClient::DelUserHeader(const QString& name) {
  m_headers.removeIf([&](const QPair<QString, QString>& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

void HttpClient::ClearUserHeader() { m_headers.clear(); }

void HttpClient::CleanAnswer(QString& answer) {
  answer.replace(QLatin1String("%26"), QLatin1String("&"));
  answer.replace(QLatin1String("%20"), QLatin1String(" "));
  answer.replace(QLatin1String("%3C"), QLatin1String("<"));
  answer.replace(QLatin1String("%3E"), QLatin1String(">"));
}

bool HttpClient::FindSystemProxy(const QString& url, ServerRecord& out) {
  const hv::netmod::Api* api = hv::netmod::Load();
  hv::netmod::SystemProxy found;
  // A network module that cannot be loaded counts as no proxy; out is written only on success.
  if (!api || !api->systemProxy(url, &found)) return false;
  out.SetHost(found.host);
  out.port = found.port;
  out.SetUser(found.user);
  out.SetPassword(found.password);
  return true;
}

bool HttpClient::IsProxyFailure(int errorCode, bool viaProxy) {
  // An unresolvable proxy name counts even when viaProxy is false.
  if (errorCode == CURLE_COULDNT_RESOLVE_PROXY) return true;
  if (!viaProxy) return false;
  // Through a proxy the one connection curl opens is to the proxy; a refused CONNECT ends as a
  // receive error, newer libcurl reports its own proxy code.
  return errorCode == CURLE_COULDNT_CONNECT || errorCode == CURLE_RECV_ERROR || errorCode == 97 /* CURLE_PROXY */;
}

bool HttpClient::DiscoverProxy(const QString& url) {
  // Starts from the current record, so fields the discovery does not set keep their values.
  ServerRecord found = m_settings.proxy;
  if (FindSystemProxy(url, found)) {
    m_settings.proxy = found;
    HVLOG(0, "proxy discovered: %s:%d", qUtf8Printable(found.Host()), int(found.port));
    return true;
  }
  HVLOG(0, "proxy discovery found no proxy, the record stays");
  return false;
}

namespace {
thread_local int t_timeoutCapMs = 0;  // 0: no cap on this thread
}  // namespace

HttpClient::ThreadTimeoutCap::ThreadTimeoutCap(int ms) : m_previous(t_timeoutCapMs) {
  // Values below 1 become 1. Nested example: an outer cap of 2000 with an inner 5000 stays at
  // 2000, while an inner 500 gives 500; destroying the inner cap restores 2000.
  const int cap = ms < 1 ? 1 : ms;
  t_timeoutCapMs = m_previous > 0 && m_previous < cap ? m_previous : cap;
}

HttpClient::ThreadTimeoutCap::~ThreadTimeoutCap() { t_timeoutCapMs = m_previous; }

int HttpClient::EffectiveTimeoutMs() const {
  // The cap only shortens: with m_timeoutMs 15000, a cap of 3000 gives 3000 and a cap of 20000
  // leaves 15000.
  return t_timeoutCapMs > 0 && t_timeoutCapMs < m_timeoutMs ? t_timeoutCapMs : m_timeoutMs;
}

HttpClient::PostResult HttpClient::Post(const QString& url, const QString& body, QString& answer) {
  // Proxy flag value 4 runs discovery before each post; value 1 sends the post through the proxy
  // record.
  if (m_settings.proxyType & 4) DiscoverProxy(url);
  const QByteArray bytes = body.toUtf8();
  return Transfer(url, &bytes, answer, (m_settings.proxyType & 1) != 0);
}

HttpClient::PostResult HttpClient::Get(const QString& url, QString& answer, bool useProxy) {
  return Transfer(url, nullptr, answer, useProxy);
}

bool HttpClient::Prepare(Handle& h, const QString& url, bool useProxy, PostResult& r) {
  const hv::CurlApi& api = h.api;
  if (!h.Get()) {
    r.errorCode = CURLE_FAILED_INIT;
    r.errorText = QStringLiteral("libcurl could not start a transfer");
    m_lastError = r.errorCode;
    return false;
  }
  CURL* c = h.Get();
  h.keep.append(url.toUtf8());
  api.easy_setopt(c, CURLOPT_URL, h.keep.last().constData());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, long(EffectiveTimeoutMs()));
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, h.errorBuffer);
  api.easy_setopt(c, CURLOPT_USERAGENT, "Helvora Agent");
  // Verification stays on; a test or a private deployment adds its CA instead.
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_caFile.isEmpty()) {
    h.keep.append(m_caFile.toLocal8Bit());
    api.easy_setopt(c, CURLOPT_CAINFO, h.keep.last().constData());
  }

  // An empty proxy host means direct, whatever the environment says.
  const ServerRecord& proxy = m_settings.proxy;
  // An empty byte array is still kept, so CURLOPT_PROXY always receives a valid pointer.
  h.keep.append(useProxy ? proxy.Host().toUtf8() : QByteArray());
  const QByteArray& proxyHost = h.keep.last();
  api.easy_setopt(c, CURLOPT_PROXY, proxyHost.constData());
  if (!proxyHost.isEmpty()) {
    api.easy_setopt(c, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    api.easy_setopt(c, CURLOPT_PROXYPORT, long(proxy.port));
    if (!proxy.User().isEmpty()) {
      h.keep.append(proxy.User().toUtf8());
      const char* user = h.keep.last().constData();
      h.keep.append(proxy.Password().toUtf8());
      api.easy_setopt(c, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
      api.easy_setopt(c, CURLOPT_PROXYUSERNAME, user);
      api.easy_setopt(c, CURLOPT_PROXYPASSWORD, h.keep.last().constData());
    }
  }

  h.AddHeader("Cache-Control: no-cache");
  h.AddHeader("Pragma: no-cache");
  h.AddHeader("Expect:");  // no 100-continue round trip
  for (const auto& hd : m_headers) {
    // Header names and values come from our own code, but never let a line break through.
    QString line = hd.first + QStringLiteral(": ") + hd.second;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    h.AddHeader(line.toUtf8());
  }
  return true;
}

HttpClient::PostResult HttpClient::Finish(Handle& h, int rc, PostResult r) {
  const hv::CurlApi& api = h.api;
  long status = 0;
  // If no response code came, status falls back to the proxy's CONNECT code, so a refused tunnel
  // still reports a status.
  api.easy_getinfo(h.Get(), CURLINFO_RESPONSE_CODE, &status);
  long connectStatus = 0;
  api.easy_getinfo(h.Get(), CURLINFO_HTTP_CONNECTCODE, &connectStatus);
  r.status = int(status != 0 ? status : connectStatus);
  r.cancelled = rc == CURLE_ABORTED_BY_CALLBACK;
  // A write error caused by the answer sink's cut counts as success, because the kept prefix is
  // the answer.
  r.ok = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && r.truncated);
  if (!r.ok) {
    r.errorCode = rc;
    // The handle's error buffer holds the more specific text; libcurl's generic message is used
    // only when the buffer stays empty.
    r.errorText = QString::fromUtf8(h.errorBuffer[0] ? h.errorBuffer : api.easy_strerror(CURLcode(rc)));
    m_lastError = r.errorCode;
  }
  return r;
}

void HttpClient::ReadAnswer(const QByteArray& data, QString& answer, PostResult& r) const {
  answer = QString::fromUtf8(data);
  // Example with 10240 units: a decoded answer of 10240 or more is cut to 10239 and marked
  // truncated, so truncated can be set here as well as by the sink.
  if (answer.size() >= m_answerUnits) {
    answer.truncate(m_answerUnits - 1);
    r.truncated = true;
  }
  // Clean-up runs after the cut, and each replacement only shortens the text.
  if (m_cleanAnswer) CleanAnswer(answer);
}

const hv::CurlApi* HttpClient::ReadyCurl(PostResult& r) {
  const hv::CurlApi& api = hv::Curl();
  if (api.ready) return &api;
  r.errorCode = CURLE_FAILED_INIT;
  r.errorText = api.error;
  m_lastError = r.errorCode;
  return nullptr;
}

HttpClient::PostResult HttpClient::Transfer(const QString& url, const QByteArray* body, QString& answer,
                                            bool useProxy) {
  PostResult r;
  // Cleared first so every early failure returns an empty answer.
  answer.clear();
  const hv::CurlApi* loaded = ReadyCurl(r);
  if (!loaded) return r;
  const hv::CurlApi& api = *loaded;
  Handle h(api);
  if (!Prepare(h, url, useProxy, r)) return r;
  CURL* c = h.Get();
  hv::AnswerSink sink;
  hv::KeepAnswer(api, c, sink, m_answerUnits);
  if (body) {
    api.easy_setopt(c, CURLOPT_POST, 1L);
    // An explicit size sends the bytes as they are, without relying on a terminating zero.
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body->size()));
    api.easy_setopt(c, CURLOPT_POSTFIELDS, body->constData());
    h.AddHeader("Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
  }
  api.easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

  const CURLcode rc = api.easy_perform(c);
  // Copied before Finish, because Finish reads truncated to accept a CURLE_WRITE_ERROR.
  r.truncated = sink.truncated;
  r = Finish(h, rc, r);
  ReadAnswer(sink.data, answer, r);
  return r;
}
