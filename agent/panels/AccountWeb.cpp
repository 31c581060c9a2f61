/*
 * Runs the account requests (profile load, profile save and feedback post), each on a fresh
 * HttpClient set up from a Transport snapshot. Capture copies the web client's settings, CA file,
 * timeout, headers, discovery address and agent token; Apply writes them into the client built for
 * each request. Load and save go through CallOverAuthServers, which calls the given lambda again
 * on another server when it returns false. The feedback post uses WebQuery::PerformOverServers and
 * moves its own address to the current server with OnCurrentServer. Each call returns the parsed
 * answer or the RETCODE, or a default answer or 0 when no server answered.
 */
#include "agent/panels/AccountWeb.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/PageAddress.h"
#include "agent/web/WebQuery.h"
#include "common/FormBody.h"
#include "common/TagReader.h"

namespace hv::account {

namespace {
// The leading integer of the text inside the answer's RETCODE tag, as ToIntLeading reads it.
int RetCode(const QString& answer) { return hv::ToIntLeading(hv::GetTag(answer, u"RETCODE")); }
}  // namespace

Transport Transport::Capture() {
  const AgentWeb& web = AfxWeb();
  Transport t;
  t.settings = web.Settings();
  t.caFile = web.CaFile();
  t.timeoutMs = web.TimeoutMs();
  t.headers = web.UserHeaders();
  t.discoveryUrl = web.DiscoveryUrl();
  t.encurid = web.Encurid();
  return t;
}

void Transport::Apply(HttpClient& http) const {
  http.Settings() = settings;
  http.SetCaFile(caFile);
  http.SetTimeoutMs(timeoutMs);
  http.SetDiscoveryUrl(discoveryUrl);
  // Each captured header pair is added in its captured order.
  for (const auto& h : headers) http.AddUserHeader(h.first, h.second);
}

QString OnCurrentServer(const QString& url, const QString& issuedHost, const QString& currentHost) {
  // Any empty input, or a host that has not changed, returns url untouched. Otherwise every
  // occurrence of issuedHost in the text is replaced: url "h1/fb" with issued "h1" and current
  // "h2" gives "h2/fb".
  if (url.isEmpty() || issuedHost.isEmpty() || currentHost.isEmpty() || issuedHost == currentHost) return url;
  QString moved = url;
  moved.replace(issuedHost, currentHost);
  return moved;
}

profile::ProfileAnswer LoadProfile(const Transport& t, const std::atomic<bool>* cancel) {
  profile::ProfileAnswer result;
  AgentWeb& web = AfxWeb();
  // Without the page address no request is made and the default answer comes back.
  if (web.Url(QStringLiteral("URL_USER_INFO")).isEmpty()) {
    HVLOG(3, "Web Query::UserInfoDlg::GetDataQuery : no URL_USER_INFO");
    return result;
  }
  HttpClient http;
  t.Apply(http);
  QString answer;
  int attempt = 0;
  // The switch of servers rewrites URL_USER_INFO, so the address is read again each time.
  const bool ok = web.CallOverAuthServers(
      [&] {
        // The placeholder is filled with the captured token, so the worker does not read the token
        // from the web client.
        const QString url = hv::FillPlaceholder(web.Url(QStringLiteral("URL_USER_INFO")), hv::kAgentIdPlaceholder, t.encurid);
        // The first try logs with no suffix; every later try, however many, logs " - 1".
        const char* suffix = attempt++ == 0 ? "" : " - 1";
        HVLOG(0, "-> Web Query::UserInfoDlg::GetDataQuery%s", suffix);
        // Bit 0 of the captured proxyType is passed as Get's third argument.
        const HttpClient::PostResult r = http.Get(url, answer, (t.settings.proxyType & 1) != 0);
        // An empty body counts as no answer, so the switch moves on to the next server.
        const bool got = r.ok && !answer.isEmpty();
        HVLOG(0, "<- Web Query::UserInfoDlg::GetDataQuery%s, Result = %d", suffix, got ? 1 : 0);
        return got;
      },
      cancel);
  // Only an answer some server returned is parsed; otherwise result stays default.
  if (ok) result = profile::ParseProfileAnswer(answer);
  return result;
}

int SaveProfile(const Transport& t, const profile::Profile& p, const ImagePart& image, const std::atomic<bool>* cancel) {
  AgentWeb& web = AfxWeb();
  if (web.Url(QStringLiteral("URL_USER_INFO_SAVE")).isEmpty()) {
    HVLOG(3, "Web Query::UserInfoDlg::SaveData : no URL_USER_INFO_SAVE");
    return 0;
  }
  HttpClient http;
  t.Apply(http);
  // Multipart fields carry their values as they are (each part has its own length): nothing to
  // escape, and "&" or "+" in a name arrives unchanged.
  const QList<QPair<QString, QString>> fields = {
      {QStringLiteral("agentId"), t.encurid},       {QStringLiteral("familyName"), p.familyName},
      {QStringLiteral("givenName"), p.givenName},   {QStringLiteral("displayName"), p.displayName},
      {QStringLiteral("email"), p.email},           {QStringLiteral("tel"), p.tel},
  };
  // A separate list is kept because the empty image field is appended only when no picture file is
  // given.
  QList<QPair<QString, QString>> withEmptyImage = fields;
  QList<HttpClient::FilePart> files;
  // Without a picture the field is still sent, as an empty text part; with one, the file travels
  // as a file part with its content type.
  if (image.path.isEmpty()) withEmptyImage.append({QStringLiteral("userImageFile"), QString()});
  else files.append({QStringLiteral("userImageFile"), image.path, image.contentType});
  QString answer;
  int attempt = 0;
  const bool ok = web.CallOverAuthServers(
      [&] {
        const char* suffix = attempt++ == 0 ? "" : " - 1";
        HVLOG(0, "-> Web Query::UserInfoDlg::SaveData%s", suffix);
        // The save address is read on each try because the server switch can rewrite it.
        const HttpClient::PostResult r =
            http.Upload(web.Url(QStringLiteral("URL_USER_INFO_SAVE")), withEmptyImage, files, answer);
        const bool got = r.ok && !answer.isEmpty();
        HVLOG(0, "<- Web Query::UserInfoDlg::SaveData%s, Result = %d", suffix, got ? 1 : 0);
        return got;
      },
      cancel);
  // Returns 0 both when no server answered and when RETCODE reads as 0.
  return ok ? RetCode(answer) : 0;
}

int SendFeedback(const Transport& t, int section, const QString& email, const QString& content,
                 const std::atomic<bool>* cancel) {
  AgentWeb& web = AfxWeb();
  // The feedback page stays out of the server switch (it belongs to the server that issued it),
  // so the retry moves its host by hand; otherwise it would post to the silent server again.
  const QString issued = web.Url(QStringLiteral("URL_FEEDBACK"));
  if (issued.isEmpty()) {
    HVLOG(3, "Web Query::Feedback : no URL_FEEDBACK");
    return 0;
  }
  // The host the feedback address was issued with, read before any switch, so that later tries can
  // swap it for the new current host.
  const QString issuedHost = web.Values().authAddrLocal;
  HttpClient transport;
  t.Apply(transport);
  WebQuery query;
  // The query takes the proxy of the configured client; its body is the form text built by
  // FormBody from the four fields.
  query.TakeProxyFrom(transport);
  query.SetBody(hv::FormBody()
                    .Add("agentId", t.encurid)
                    .Add("section", section)
                    .Add("email", email)
                    .Add("content", content)
                    .Text());
  int status = 0;
  // The address is rebuilt on each try from the current authAddrLocal, so after a switch the post
  // goes to the new host; status is filled by the call but not used for the result.
  const bool ok = query.PerformOverServers(
      web, "Feedback", [&] { return OnCurrentServer(issued, issuedHost, web.Values().authAddrLocal); }, status,
      cancel);
  // RetCode reads the answer of whichever server finally replied.
  return ok ? RetCode(query.AnswerText()) : 0;
}

}  // namespace hv::account
