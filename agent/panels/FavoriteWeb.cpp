/*
 * Network side of the favorites page. FetchList and UploadFile build their own HttpClient, set up
 * by PrepareClient from the shared web client's transport values, and pass a per-attempt function
 * to the web client's call over its authentication servers. SaveItem and DeleteItem post a form
 * body through WebQuery over the servers. AnswerCode reads the RETCODE out of either a tagged or a
 * JSON answer, and the list answer is handed to ReadList. None of these touch a window.
 */
#include "agent/panels/FavoriteWeb.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/PageAddress.h"
#include "agent/web/WebQuery.h"
#include "common/FormBody.h"
#include "common/TagReader.h"

namespace hv::favorites {

namespace {

// A client of this thread with the web client's transport values.
void PrepareClient(HttpClient& client, const AgentWeb& web) {
  client.Settings() = web.Settings();
  if (!web.CaFile().isEmpty()) client.SetCaFile(web.CaFile());
  client.SetTimeoutMs(web.TimeoutMs());
  for (const auto& h : web.UserHeaders()) client.AddUserHeader(h.first, h.second);
}

QString Tagged(const QString& answer, const char* tag) {
  QString v = hv::GetTag(answer, QString::fromLatin1(tag));
  // A tag that is absent or empty falls back to a JSON member of the same name.
  if (v.isEmpty()) v = WebQuery::MemberText(WebQuery::ParseAnswer(answer), QString::fromLatin1(tag));
  return v;
}

}  // namespace

int AnswerCode(const QString& answer) {
  // A tagged answer wins whenever "<RETCODE>" appears. Otherwise "RETCODE", then "retcode", is
  // read from JSON. When neither is found the result is 0, which the save dialog treats as a
  // refusal.
  if (answer.contains(QLatin1String("<RETCODE>"))) return hv::ToIntLeading(hv::GetTag(answer, u"RETCODE"));
  const Json::Value v = WebQuery::ParseAnswer(answer);
  for (const char* key : {"RETCODE", "retcode"}) {
    const QString t = WebQuery::MemberText(v, QLatin1String(key));
    if (!t.isEmpty()) return hv::ToIntLeading(t);
  }
  return 0;
}

ListResult FetchList(int kind, const std::atomic<bool>* cancel) {
  AgentWeb& web = AfxWeb();
  const QString page = QLatin1String(Info(kind).listPage);
  HttpClient client;
  PrepareClient(client, web);
  // Bit 1 of the proxy type decides whether the GET goes through the proxy.
  const bool proxy = (web.Settings().proxyType & 1) != 0;
  QString answer;
  ListResult out;
  int attempt = 0;
  out.ok = web.CallOverAuthServers(
      [&] {
        const QString url = hv::FillPlaceholder(web.Url(page), kAgentIdPlaceholder, web.Encurid());
        if (url.isEmpty()) return false;
        // The first attempt logs without a suffix and later ones with " - 1", so retries show in
        // the log.
        const char* suffix = attempt++ == 0 ? "" : " - 1";
        HVLOG(0, "-> Web Query::CFavoriteWnd::GetList(%d)%s", kind, suffix);
        answer.clear();
        const HttpClient::PostResult r = client.Get(url, answer, proxy);
        HVLOG(0, "<- Web Query::CFavoriteWnd::GetList(%d)%s, Result = %d", kind, suffix, r.ok ? 1 : 0);
        // An empty body counts as a failed attempt, just like a transport failure.
        return r.ok && !answer.isEmpty();
      },
      cancel);
  // The answer is read only after a successful attempt. Otherwise the result keeps a default
  // ListAnswer whose parsed flag is false.
  if (out.ok) out.answer = ReadList(kind, answer);
  return out;
}

QString SaveBody(int kind, const QString& agentId, const QString& id, const QString& first, const QString& second) {
  hv::FormBody body;
  body.Add("agentId", agentId);
  if (kind == KindUrl) {
    // An empty id sends no "id" field.
    if (!id.isEmpty()) body.Add("id", id);
    body.Add("name", first).Add("url", second);
  } else {
    body.Add("deviceType", QLatin1String(Info(kind).deviceType));
    // Only the last character of the shortcut key is sent as its number. For example, a key ending
    // in "5" sends "5".
    body.Add("shortCutNumber", first.right(1)).Add("message", second);
  }
  return body.Text();
}

SaveResult SaveItem(int kind, const QString& id, const QString& first, const QString& second) {
  AgentWeb& web = AfxWeb();
  WebQuery query;
  query.TakeProxyFrom(web);
  query.SetBody(SaveBody(kind, web.Encurid(), id, first, second));
  const QString page = QLatin1String(Info(kind).savePage);
  int status = 0;
  SaveResult out;
  out.posted = query.PerformOverServers(web, "CDlgFavoriteAdd::Save", [&] { return web.Url(page); }, status);
  // RETCODE is read only when some server took the post; otherwise code keeps its default.
  if (out.posted) out.code = AnswerCode(query.AnswerText());
  HVLOG(out.Saved() ? 0 : 3, "CDlgFavoriteAdd::Save(kind %d) : posted %d, RETCODE %d", kind, out.posted ? 1 : 0, out.code);
  return out;
}

bool DeleteItem(int kind, const QString& id) {
  AgentWeb& web = AfxWeb();
  const char* deletePage = Info(kind).deletePage;
  // Kinds with no delete page, the message kinds, fail here without any network call.
  if (!deletePage) return false;
  hv::FormBody body;
  // File items are deleted by "fileId", and every other kind by "id".
  body.Add("agentId", web.Encurid()).Add(kind == KindFile ? "fileId" : "id", id);
  WebQuery query;
  query.TakeProxyFrom(web);
  query.SetBody(body.Text());
  int status = 0;
  const QString page = QLatin1String(deletePage);
  const bool ok = query.PerformOverServers(web, "CFavoriteWnd::Delete", [&] { return web.Url(page); }, status);
  if (!ok) HVLOG(3, "CFavoriteWnd::Delete(kind %d) : no server took the delete", kind);
  return ok;
}

UploadResult UploadFile(const QString& path, const std::function<bool(qint64, qint64)>& progress) {
  AgentWeb& web = AfxWeb();
  HttpClient client;
  PrepareClient(client, web);
  const QList<QPair<QString, QString>> fields{{QStringLiteral("agentId"), web.Encurid()}};
  const QList<HttpClient::FilePart> files{{QStringLiteral("file"), path, QString()}};
  UploadResult out;
  QString answer;
  int attempt = 0;
  out.posted = web.CallOverAuthServers([&] {
    const QString url = web.Url(QStringLiteral("URL_FILEBOX_SAVE"));
    // Once a transfer has been cancelled, every later attempt stops at once.
    if (url.isEmpty() || out.cancelled) return false;
    const char* suffix = attempt++ == 0 ? "" : " - 1";
    HVLOG(0, "-> Web Query::CFavoriteWnd::Upload%s", suffix);
    answer.clear();
    const HttpClient::PostResult r = client.Upload(url, fields, files, answer, progress);
    HVLOG(0, "<- Web Query::CFavoriteWnd::Upload%s, Result = %d", suffix, r.ok ? 1 : 0);
    out.cancelled = r.cancelled;
    // A cancelled transfer is not tried again on the next server.
    return r.ok || r.cancelled;
  });
  if (out.cancelled) {
    // A cancelled upload reports not posted and reads no code or capacity.
    out.posted = false;
    return out;
  }
  if (out.posted) {
    out.code = AnswerCode(answer);
    // A missing or non-numeric TOTALUPLOADCAPACITY gives 0.
    out.totalCapacity = Tagged(answer, "TOTALUPLOADCAPACITY").trimmed().toLongLong();
  }
  return out;
}

}  // namespace hv::favorites
