#include "agent/web/HttpClient.h"

#include "agent/log/DeveloperLog.h"
#include "platform/SharedLibrary.h"

#include <QNetworkProxyFactory>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

// Raw bytes kept from an answer: enough for kAnswerUnits of any UTF-8 text; past this the
// transfer is stopped instead of growing a buffer by what the server chooses to send.
constexpr qsizetype kMaxAnswerBytes = qsizetype(HttpClient::kAnswerUnits) * 3 + 4;

struct Sink {
  QByteArray data;
  bool truncated = false;
};

size_t WriteBody(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * nmemb;
  const qsizetype room = kMaxAnswerBytes - sink->data.size();
  if (qsizetype(n) > room) {
    sink->data.append(ptr, room);
    sink->truncated = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR; what we have is the answer
  }
  sink->data.append(ptr, qsizetype(n));
  return n;
}

// libcurl and its TLS stack (libssl, GnuTLS, LDAP, SSH and the rest: 18 libraries of its own, about
// 5 MB resident once initialised) are loaded on the first transfer, not at start: the login
// window needs none of them, and a console that never signs in never pays for them. The table
// holds the few functions this file calls; their types come from curl's own header, so a
// mismatch is a compile error.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  bool ready = false;
  QString error;  // why the library could not be used (empty when ready)
};

// Loaded once per process, on whichever thread transfers first; never unloaded (libcurl's
// global state and OpenSSL's must outlive every transfer).
const CurlApi& Curl() {
  static CurlApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    hv::SharedLibrary lib(HV_CURL_LIBRARY);
    bool ok = lib.Resolve("curl_global_init", api.global_init);
    ok = lib.Resolve("curl_easy_init", api.easy_init) && ok;
    ok = lib.Resolve("curl_easy_cleanup", api.easy_cleanup) && ok;
    ok = lib.Resolve("curl_easy_setopt", api.easy_setopt) && ok;
    ok = lib.Resolve("curl_easy_perform", api.easy_perform) && ok;
    ok = lib.Resolve("curl_easy_getinfo", api.easy_getinfo) && ok;
    ok = lib.Resolve("curl_easy_strerror", api.easy_strerror) && ok;
    ok = lib.Resolve("curl_slist_append", api.slist_append) && ok;
    ok = lib.Resolve("curl_slist_free_all", api.slist_free_all) && ok;
    if (!ok) {
      api.error = lib.Error();
      HVLOG(3, "HttpClient: %s", qUtf8Printable(api.error));
      return;
    }
    const CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
      api.error = QStringLiteral("libcurl could not be initialised: %1").arg(QString::fromUtf8(api.easy_strerror(rc)));
      HVLOG(3, "HttpClient: %s", qUtf8Printable(api.error));
      return;
    }
    api.ready = true;
  });
  return api;
}

}  // namespace

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

void HttpClient::AddUserHeader(const QString& name, const QString& value) {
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

bool HttpClient::DiscoverProxy(const QString& url) {
  const QList<QNetworkProxy> found = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(url)));
  for (const QNetworkProxy& p : found) {
    if (p.type() != QNetworkProxy::HttpProxy || p.hostName().isEmpty()) continue;
    ServerRecord& rec = m_settings.proxy;
    rec.SetHost(p.hostName());
    rec.port = p.port();
    rec.SetUser(p.user());
    rec.SetPassword(p.password());
    HVLOG(0, "proxy discovered: %s:%d", qUtf8Printable(p.hostName()), int(p.port()));
    return true;
  }
  HVLOG(0, "proxy discovery found no proxy, the record stays");
  return false;
}

namespace {
thread_local int t_timeoutCapMs = 0;  // 0: no cap on this thread
}  // namespace

HttpClient::ThreadTimeoutCap::ThreadTimeoutCap(int ms) : m_previous(t_timeoutCapMs) {
  const int cap = ms < 1 ? 1 : ms;
  t_timeoutCapMs = m_previous > 0 && m_previous < cap ? m_previous : cap;
}

HttpClient::ThreadTimeoutCap::~ThreadTimeoutCap() { t_timeoutCapMs = m_previous; }

int HttpClient::EffectiveTimeoutMs() const {
  return t_timeoutCapMs > 0 && t_timeoutCapMs < m_timeoutMs ? t_timeoutCapMs : m_timeoutMs;
}

HttpClient::PostResult HttpClient::Post(const QString& url, const QString& body, QString& answer) {
  if (m_settings.proxyType & 4) DiscoverProxy(url);
  const QByteArray bytes = body.toUtf8();
  return Transfer(url, &bytes, answer, (m_settings.proxyType & 1) != 0);
}

HttpClient::PostResult HttpClient::Get(const QString& url, QString& answer, bool useProxy) {
  return Transfer(url, nullptr, answer, useProxy);
}

HttpClient::PostResult HttpClient::Transfer(const QString& url, const QByteArray* body, QString& answer,
                                            bool useProxy) {
  PostResult r;
  answer.clear();
  const CurlApi& api = Curl();
  if (!api.ready) {
    r.errorCode = CURLE_FAILED_INIT;
    r.errorText = api.error;
    m_lastError = r.errorCode;
    return r;
  }
  std::unique_ptr<CURL, decltype(api.easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) {
    r.errorCode = CURLE_FAILED_INIT;
    r.errorText = QStringLiteral("libcurl could not start a transfer");
    m_lastError = r.errorCode;
    return r;
  }
  CURL* c = curl.get();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Sink sink;
  const QByteArray urlBytes = url.toUtf8();
  api.easy_setopt(c, CURLOPT_URL, urlBytes.constData());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, long(EffectiveTimeoutMs()));
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  api.easy_setopt(c, CURLOPT_USERAGENT, "Helvora Agent");
  // Verification stays on; a test or a private deployment adds its CA instead.
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const QByteArray caFile = m_caFile.toLocal8Bit();
  if (!caFile.isEmpty()) api.easy_setopt(c, CURLOPT_CAINFO, caFile.constData());

  if (body) {
    api.easy_setopt(c, CURLOPT_POST, 1L);
    api.easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body->size()));
    api.easy_setopt(c, CURLOPT_POSTFIELDS, body->constData());
  }

  // An empty proxy host means direct, whatever the environment says.
  const ServerRecord& proxy = m_settings.proxy;
  const QByteArray proxyHost = useProxy ? proxy.Host().toUtf8() : QByteArray();
  const QByteArray proxyUser = proxy.User().toUtf8();
  const QByteArray proxyPassword = proxy.Password().toUtf8();
  api.easy_setopt(c, CURLOPT_PROXY, proxyHost.constData());
  if (!proxyHost.isEmpty()) {
    api.easy_setopt(c, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    api.easy_setopt(c, CURLOPT_PROXYPORT, long(proxy.port));
    if (!proxyUser.isEmpty()) {
      api.easy_setopt(c, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
      api.easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
      api.easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }
  }

  curl_slist* headers = nullptr;
  QList<QByteArray> keep;
  auto addHeader = [&](const QByteArray& line) {
    keep.append(line);
    headers = api.slist_append(headers, keep.last().constData());
  };
  if (body) addHeader("Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
  addHeader("Cache-Control: no-cache");
  addHeader("Pragma: no-cache");
  addHeader("Expect:");  // no 100-continue round trip
  for (const auto& h : m_headers) {
    // Header names and values come from our own code, but never let a line break through.
    QString line = h.first + QStringLiteral(": ") + h.second;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    addHeader(line.toUtf8());
  }
  api.easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  const CURLcode rc = api.easy_perform(c);
  api.slist_free_all(headers);

  long status = 0;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  long connectStatus = 0;
  api.easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
  r.status = int(status != 0 ? status : connectStatus);
  r.truncated = sink.truncated;
  r.ok = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.truncated);
  if (!r.ok) {
    r.errorCode = int(rc);
    r.errorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : api.easy_strerror(rc));
    m_lastError = r.errorCode;
  }

  answer = QString::fromUtf8(sink.data);
  if (answer.size() >= kAnswerUnits) {
    answer.truncate(kAnswerUnits - 1);
    r.truncated = true;
  }
  CleanAnswer(answer);
  return r;
}
