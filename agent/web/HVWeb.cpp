/*
 * Builds authentication-page addresses from the settings record and runs the page calls over Post,
 * reading the RETCODE tag from each answer. Every call goes through PostPage, which cuts the body,
 * records or clears the transfer's error text and logs a cut answer. The callers then log
 * transport failures, read RETCODE as a leading integer and compare it with kRetSuccess.
 * CallPageCode maps the outcome to PageCode values and calls the virtual OnSessionRejected on
 * kRetSessionRejected; here that hook does nothing.
 */
#include "agent/web/HVWeb.h"

#include "agent/log/DeveloperLog.h"
#include "common/TagReader.h"

// The auth server starts on port 80; a port of 0 later drops the ":port" part from page URLs.
HVWeb::HVWeb() { m_settings.authServer.port = 80; }
HVWeb::~HVWeb() = default;

void HVWeb::ResetLoginMode() {
  m_loginMode = 0;
  m_externalGroupId.clear();
  m_externalUserId.clear();
}

QString HVWeb::PrimaryAuthPageUrl(const QString& page) const {
  const QString scheme = Secure() ? QStringLiteral("https://") : QStringLiteral("http://");
  const QString host = AuthServer().Host();
  const int port = AuthServer().port;
  // External logins with a group go to the page itself, not below /AuthWeb/.
  const bool bare = (m_loginMode == 1 || m_loginMode == 2) && !m_externalGroupId.isEmpty();
  const QString prefix = bare ? QString() : QStringLiteral("AuthWeb/");
  if (port == 0) return scheme + host + QLatin1Char('/') + prefix + page;
  return scheme + host + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + prefix + page;
}

QString HVWeb::AuthPageUrl(const QString& page) const { return PrimaryAuthPageUrl(page); }

int HVWeb::ParseLoginAnswer(const QString& answer) {
  const int code = hv::ToIntLeading(GetTag(answer, QStringLiteral("RETCODE")));
  // Success becomes 2; any other code, such as 9999, is returned unchanged.
  return code == kRetSuccess ? 2 : code;
}

QString HVWeb::ServiceErrorText(int) const { return QString(); }
void HVWeb::OnSessionRejected() {}

QString HVWeb::GetTag(const QString& text, const QString& tag) { return hv::GetTag(text, tag); }

void HVWeb::GetTagArray(const QString& text, const QString& tag, QStringList& list) {
  hv::GetTagArray(text, tag, list);
}

void HVWeb::LogTransportFailure() {
  HVLOG(3, "Web Call Error :: Result is False , GetLastError Code : %d", LastError());
  HVLOG(3, "Web Call Error :: %s", qUtf8Printable(m_lastErrorText));
}

bool HVWeb::PostPage(const QString& url, const QString& body, QString& answer, int& status) {
  // At most kBodyUnits - 1, that is 10239, UTF-16 units of the body are posted.
  const PostResult r = Post(url, body.left(kBodyUnits - 1), answer);
  status = r.status;
  if (r.truncated) HVLOG(3, "Web answer longer than %d units, cut (%s)", kAnswerUnits, qUtf8Printable(url));
  if (!r.ok) {
    m_lastErrorText = r.errorText;
    return false;
  }
  m_lastErrorText.clear();
  return true;
}

QString HVWeb::CallPageEx(const QString& url, const QString& body) {
  // Reset first so that a transport failure leaves 0 rather than the previous call's code.
  m_lastReturnCode = 0;
  HVLOG(0, "Call Page1 : %s", qUtf8Printable(url));
  QString answer;
  int status = 0;
  if (!PostPage(url, body, answer, status)) {
    LogTransportFailure();
    return QString();
  }
  const QString ret = GetTag(answer, QStringLiteral("RETCODE"));
  HVLOG(0, "Call Page returncode : %s, status : %d", qUtf8Printable(ret), status);
  m_lastReturnCode = hv::ToIntLeading(ret);
  if (m_lastReturnCode != kRetSuccess) {
    HVLOG(3, "WebCall %s", qUtf8Printable(QString::asprintf("Error Code :: %d", m_lastReturnCode.load())));
  }
  return answer;
}

int HVWeb::CallPageCode(const QString& url, const QString& body) {
  // An empty address is refused before any transfer or log line.
  if (url.isEmpty()) return PageNoUrl;
  HVLOG(0, "Call Page2 : %s", qUtf8Printable(url));
  QString answer;
  int status = 0;
  if (!PostPage(url, body, answer, status)) {
    LogTransportFailure();
    return PageTransportFailed;
  }
  const QString ret = GetTag(answer, QStringLiteral("RETCODE"));
  HVLOG(0, "Call Page returncode : %s, status : %d", qUtf8Printable(ret), status);
  const int code = hv::ToIntLeading(ret);
  if (code == kRetSuccess) return PageSuccess;
  if (code == kRetSessionRejected) OnSessionRejected();
  return PageRefused;
}

QString HVWeb::CallPageViewerForceClose(const QString& url, const QString& body) {
  HVLOG(0, "CallPageViewerForceClose : %s", qUtf8Printable(url));
  QString sent = body;
  // Spaces become '+' before the post, as in form encoding.
  sent.replace(QLatin1Char(' '), QLatin1Char('+'));
  QString answer;
  int status = 0;
  if (!PostPage(url, sent, answer, status)) {
    LogTransportFailure();
    return QString();
  }
  const QString ret = GetTag(answer, QStringLiteral("RETCODE"));
  HVLOG(0, "CallPageViewerForceClose returncode : %s, status : %d", qUtf8Printable(ret), status);
  const int code = hv::ToIntLeading(ret);
  if (code != kRetSuccess)
    HVLOG(3, "WebCall %s", qUtf8Printable(QString::asprintf("Error Code :: %d", code)));
  return answer;
}
