/*
 * Carries out the reservation tab's service calls on worker threads through the console's web
 * client. Post is the shared step for every form post: it takes the proxy from the web client,
 * sets the body and lets PerformOverServers try the servers for one URL-table key. FetchDetail
 * posts the detail request and, for types with media, calls FetchMedia. FetchMedia posts for the
 * media list, parses it with ParseMediaAnswer and downloads each thumbnail with DownloadFile into
 * the reservation's folder. DefaultReservationService binds these functions and the desktop
 * actions into the ReservationService table the tab uses.
 */
#include "agent/panels/ReservationService.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/session/ViewerLaunch.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/PageAddress.h"
#include "agent/web/WebQuery.h"
#include "common/FormBody.h"
#include "common/TagReader.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace hv::reservation {

namespace {

// A thumbnail that takes longer than this is given up; the full-size file gets longer.
constexpr int kThumbnailTimeoutMs = 10000;
constexpr int kFullSizeTimeoutMs = 120000;
// A list of thousands of reservations is some hundred characters a row; this holds tens of
// thousands and still bounds what one answer may cost.
constexpr int kListAnswerUnits = 8 * 1024 * 1024;

// A null flag counts as not cancelled; IsClosing() returning true cancels every caller whatever
// its flag says.
bool Cancelled(const CancelFlag& cancel) { return (cancel && cancel->load()) || IsClosing(); }

// One post of a form to a page of the URL table, over the alternate servers.
bool Post(WebQuery& q, const char* name, const QString& urlKey, const QString& body, const CancelFlag& cancel,
          const std::function<QString(const QString&)>& shape = {}) {
  AgentWeb& web = AfxWeb();
  q.TakeProxyFrom(web);
  q.SetBody(body);
  int status = 0;
  // Lives for the whole call, so the server loop always gets a valid flag even when the caller
  // passed none.
  std::atomic<bool> never{false};
  return q.PerformOverServers(
      web, name,
      [&] {
        const QString url = web.Url(urlKey);
        return shape ? shape(url) : url;
      },
      status, cancel ? cancel.get() : &never);
}

bool DownloadFile(const QString& url, const QString& path, const CancelFlag& cancel, int timeoutMs, qint64 maxBytes) {
  HttpClient client;
  {
    const AgentWeb& web = AfxWeb();
    // Each download uses its own HttpClient carrying a copy of the console client's settings, CA
    // file and discovery address.
    client.Settings() = web.Settings();
    client.SetCaFile(web.CaFile());
    client.SetDiscoveryUrl(web.DiscoveryUrl());
  }
  client.SetTimeoutMs(timeoutMs);
  // The callback returns false as soon as the flag is set or IsClosing() is true.
  const auto progress = [&cancel](qint64, qint64) { return !Cancelled(cancel); };
  // Two attempts at most; each failure is logged with only the file name, not the whole path.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (Cancelled(cancel)) return false;
    const HttpClient::PostResult r = client.Download(url, path, progress, maxBytes);
    if (r.ok) return true;
    HVLOG(3, "Reservation media download %d/2 failed: %s (%s)", attempt, qUtf8Printable(QFileInfo(path).fileName()),
          qUtf8Printable(r.errorText));
  }
  return false;
}

ListResult FetchList(const QDate& from, const QDate& to, const CancelFlag& cancel) {
  ListResult r;
  WebQuery q;
  // Only the list query raises its answer limit, to kListAnswerUnits.
  q.SetAnswerUnits(kListAnswerUnits);
  const QString body = hv::FormBody()
                           .Add("encurid", AfxWeb().Encurid())
                           .Add("fromDt", DateArgument(from))
                           .Add("toDt", DateArgument(to))
                           .Add("page", 0)
                           .Add("pageSize", 0)
                           .Text();
  if (!Post(q, "ReservationList", QStringLiteral("URL_RESERVATION_LIST"), body, cancel)) return r;
  // answered is set once Post succeeds, whatever the parsed list then holds.
  r.answered = true;
  r.list = ParseReservationList(q.AnswerText());
  if (r.list.skipped > 0) HVLOG(3, "ReservationList: %d record(s) without a reservationId skipped", r.list.skipped);
  return r;
}

void FetchMedia(const QString& id, DetailResult& r, const CancelFlag& cancel) {
  // Set before the post, so the result shows media was asked for even when the post fails.
  r.mediaAsked = true;
  WebQuery q;
  const QString body = hv::FormBody().Add("agentId", AfxWeb().Encurid()).Add("supportRequestType", 2).Text();
  if (!Post(q, "MediaViewerDown", QStringLiteral("URL_MEDIA_VIEWER_DOWN"), body, cancel,
            [&id](const QString& url) { return url.isEmpty() ? url : FillPlaceholder(url, kIdPlaceholder, id); }))
    return;
  r.media = ParseMediaAnswer(q.AnswerText());
  if (!r.media.parsed) {
    HVLOG(3, "MediaViewerDown: the answer is not a JSON object, no thumbnails");
    return;
  }
  if (r.media.skipped > 0) HVLOG(3, "MediaViewerDown: %d entry(ies) with a name that is not plain skipped", r.media.skipped);
  if (r.media.refused) {
    HVLOG(3, "MediaViewerDown: retcode is not 100, no thumbnails");
    return;
  }
  // The unfilled media page address is what MediaDownloadUrl compares hosts against before adding
  // the token.
  const QString page = AfxWeb().Url(QStringLiteral("URL_MEDIA_VIEWER_DOWN"));
  for (const MediaEntry& e : r.media.list) {
    if (Cancelled(cancel)) return;
    const QString path = MediaFilePath(r.folder, e.name);
    const QString url = MediaDownloadUrl(r.media.url, e.name, AfxWeb().Encurid(), page);
    // Entries with no path or no address are logged and left out of files; only downloads that
    // succeed are appended, in answer order.
    if (path.isEmpty() || url.isEmpty()) {
      HVLOG(3, "MediaViewerDown: no usable address or path for %s", qUtf8Printable(e.name));
      continue;
    }
    if (DownloadFile(url, path, cancel, kThumbnailTimeoutMs, kMaxThumbnailBytes)) r.files.append(e);
  }
}

DetailResult FetchDetail(const QString& id, const QString& tempFolder, const CancelFlag& cancel) {
  DetailResult r;
  r.detail.id = id;
  // The folder is made before the post, so it exists even when the detail fails; a non-plain id
  // leaves folder empty, and media is then never fetched.
  r.folder = ReservationFolder(tempFolder, id);
  if (r.folder.isEmpty())
    HVLOG(3, "ReservationView: the reservation id is not a plain name, no media folder");
  else
    QDir().mkpath(r.folder);
  WebQuery q;
  const QString body = hv::FormBody().Add("encurid", AfxWeb().Encurid()).Add("reservationId", id).Text();
  if (!Post(q, "ReservationView", QStringLiteral("URL_RESERVATION_VIEW"), body, cancel)) return r;
  r.answered = true;
  r.detail = ParseReservationDetail(q.AnswerText(), id, r.retCode);
  // Media is fetched only with retcode 100 and only when nothing has cancelled.
  if (r.retCode != 100 || Cancelled(cancel)) return r;
  if (HasMedia(r.detail.supportType) && !r.folder.isEmpty()) FetchMedia(id, r, cancel);
  return r;
}

CompleteResult Complete(const QString& id) {
  CompleteResult r;
  WebQuery q;
  const QString body =
      hv::FormBody().Add("encurid", AfxWeb().Encurid()).Add("reservationId", id).Add("status", 4).Text();
  // Passing {} makes Post use its never-set flag, so this post cannot be cancelled by the tab.
  if (!Post(q, "ReservationChangeStatus", QStringLiteral("URL_RESERVATION_CHANGE_STATUS"), body, {})) return r;
  r.answered = true;
  // This answer is read as tags, not JSON; roomId is taken only with RETCODE 100.
  r.retCode = ToIntLeading(GetTag(q.AnswerText(), u"RETCODE"));
  if (r.retCode == 100) r.roomId = GetTag(q.AnswerText(), u"roomId");
  return r;
}

}  // namespace

ReservationService DefaultReservationService() {
  ReservationService s;
  s.fetchList = FetchList;
  s.fetchDetail = FetchDetail;
  s.complete = Complete;
  // Full-size files get the longer timeout and the larger byte limit; the thumbnails in FetchMedia
  // get the smaller ones.
  s.download = [](const QString& url, const QString& path, const CancelFlag& cancel) {
    return DownloadFile(url, path, cancel, kFullSizeTimeoutMs, kMaxMediaBytes);
  };
  s.startReport = [](const hv::control::ReportStartRequest& request) {
    return hv::control::StartReportTool(hv::paths::ProgramDir(), request);
  };
  s.openFile = [](const QString& path) { return hv::OpenFile(path); };
  s.runViewer = [](const QString& reservationId) {
    hv::session::ViewerLaunchRequest request;
    request.runType = 0;
    request.reservationId = reservationId;
    // The viewer is started through the main control's worker, and its result is ignored.
    AfxMainControl()->RunViewerOnWorker(request, [](const hv::session::ViewerLaunchResult&) {});
  };
  s.message = [](const QString& text, int style) { AfxMainControl()->PostMessageBox(text, style); };
  s.serviceError = [](int code) { AfxWeb().ShowServiceError(code, true); };
  s.mediaUrl = [](const QString& base, const QString& fileName) {
    return MediaDownloadUrl(base, fileName, AfxWeb().Encurid(), AfxWeb().Url(QStringLiteral("URL_MEDIA_VIEWER_DOWN")));
  };
  // Empty when the main control has no launch data.
  s.tempFolder = [] { return AfxMainControl()->LaunchData ? AfxMainControl()->LaunchData->TempFolder : QString(); };
  return s;
}

}  // namespace hv::reservation
