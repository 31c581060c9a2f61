// Starting the session of a real-time request the agent accepted: its detail page says the kind
// of support, and the session starts the way the waiting list starts it (a PC request through
// the chat program, a mobile or video request through the viewer). The waiting list starts the
// request it has shown; an accepted customer notice goes through the list when the list exists and
// starts here directly otherwise.
#include "agent/control/MainControl.h"

#include "agent/log/DeveloperLog.h"
#include "agent/session/ChatLaunch.h"
#include "agent/session/ViewerLaunch.h"
#include "agent/web/AgentWeb.h"
#include "common/FormBody.h"

#include <QThread>

namespace {

// The detail answer of one request is a handful of short tags; anything longer is not one.
constexpr qsizetype kMaxDetailChars = 64 * 1024;

}  // namespace

int CMainControl::RequestedSupportType(const QString& guid) {
  AgentWeb& web = AfxWeb();
  const QString page = web.Url(QStringLiteral("URL_SUPPORTREQUEST_VIEW"));
  if (page.isEmpty()) {
    HVLOG(3, "CMainControl::StartRequestedSupport : no request detail page");
    return -1;
  }
  const QString body = hv::FormBody().Add("encurid", web.Encurid()).Add("guid", guid).Text();
  HVLOG(0, "-> Web Query::CMainControl::StartRequestedSupport(%s)", qUtf8Printable(page));
  QString answer = web.CallPageEx(page, body);
  for (int i = 0; answer.isEmpty() && i < web.AuthServerCount(); ++i) {
    const QString host = web.AlternateAuthHost(i);
    if (host.isEmpty()) continue;
    web.SwitchAuthServer(host);
    answer = web.CallPageEx(web.Url(QStringLiteral("URL_SUPPORTREQUEST_VIEW")), body);
  }
  HVLOG(0, "<- Web Query::CMainControl::StartRequestedSupport, Result = %d", answer.isEmpty() ? 0 : 1);
  if (answer.isEmpty() || answer.size() > kMaxDetailChars) {
    HVLOG(3, "CMainControl::StartRequestedSupport : no usable request detail (%lld chars)", qint64(answer.size()));
    return -1;
  }
  const QString code = HVWeb::GetTag(answer, QStringLiteral("RETCODE"));
  if (code != QStringLiteral("100")) {
    HVLOG(3, "CMainControl::StartRequestedSupport : request detail RETCODE %s", qUtf8Printable(code.left(16)));
    return -1;
  }
  bool ok = false;
  const int type = HVWeb::GetTag(answer, QStringLiteral("supportType")).trimmed().toInt(&ok);
  return ok ? type : 0;
}

void CMainControl::LaunchRequestedSupport(const QString& guid, int type, const hv::session::SupportRequestInfo* info) {
  if (IsClosing()) return;
  if (type == 2) {
    // A PC request: the chat program, which asks for its viewer itself.
    hv::session::ChatLaunchRequest request;
    request.chatGuid = guid;
    request.runType = 1;
    if (info) {
      request.requestInfo = *info;
    } else {
      request.requestDetailsPage = AfxWeb().Url(QStringLiteral("URL_SUPPORTREQUEST_VIEW"));
      request.requestGuid = guid;
    }
    const bool started = RunChatForApp(request, true);
    HVLOG(0, "CMainControl::StartRequestedSupport : RunChatForApp %s", started ? "started" : "failed");
  } else if (type == 4 || type == 6) {
    hv::session::ViewerLaunchRequest request;
    request.runType = hv::session::kRunWaitingRequest;
    request.viewerGuid = guid;
    request.supportRequestId = guid;
    const hv::session::ViewerLaunchResult result = RunViewer(request, true);
    HVLOG(0, "CMainControl::StartRequestedSupport : RunViewer %s",
          result.status == hv::session::ViewerLaunchStatus::Started ? "started" : "failed");
  } else {
    HVLOG(0, "CMainControl::StartRequestedSupport : support type %d starts nothing", type);
  }
}

void CMainControl::StartRequestedSupport(const QString& guid) {
  HVLOG(0, "==>CMainControl::StartRequestedSupport(guid=%s)", qUtf8Printable(guid));
  if (guid.isEmpty()) {
    HVLOG(3, "<==CMainControl::StartRequestedSupport : empty guid");
    return;
  }
  // The detail query and the start both wait for the service: never on the GUI thread.
  ++m_launchWorkers;
  QThread* worker = QThread::create([this, guid] {
    if (!IsClosing()) {
      const int type = RequestedSupportType(guid);
      HVLOG(0, "CMainControl::StartRequestedSupport : supportType %d", type);
      LaunchRequestedSupport(guid, type, nullptr);
    }
    --m_launchWorkers;
  });
  worker->setObjectName(QStringLiteral("RequestedSupport"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  HVLOG(0, "<==CMainControl::StartRequestedSupport");
}

void CMainControl::StartWaitingRequest(const QString& guid, const hv::session::SupportRequestInfo& info) {
  HVLOG(0, "==>CMainControl::StartWaitingRequest(guid=%s, supportType=%d)", qUtf8Printable(guid), info.supportType);
  if (guid.isEmpty()) {
    HVLOG(3, "<==CMainControl::StartWaitingRequest : empty guid");
    return;
  }
  ++m_launchWorkers;
  QThread* worker = QThread::create([this, guid, info] {
    LaunchRequestedSupport(guid, info.supportType, &info);
    --m_launchWorkers;
  });
  worker->setObjectName(QStringLiteral("WaitingRequest"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  HVLOG(0, "<==CMainControl::StartWaitingRequest");
}
