// The control object's viewer launch: the one RunViewer every road calls, the session request
// with its repeat over the alternate servers, and the standby panel's start on its own worker.
#include "agent/control/MainControl.h"

#include "agent/log/DeveloperLog.h"
#include "agent/session/ViewerLoginSnapshot.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/SessionRequest.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

using hv::session::ViewerLaunchStatus;

constexpr int kErrorBoxStyle = 0x10;


}  // namespace

void CMainControl::SetViewerLaunchPlaces(const hv::session::ViewerLaunchPlaces& places) {
  std::lock_guard lock(m_launchPlacesLock);
  m_launchPlaces = places;
}

hv::session::SessionRequestOutcome CMainControl::RequestSessionApp(const SessionRequest& input, QString* roomId) {
  hv::session::SessionRequestOutcome outcome;
  AgentWeb& web = AfxWeb();
  const SessionRequest& request = input;

  std::lock_guard lock(m_sessionRequestLock);
  if (web.Url(QStringLiteral("URL_XVIEWER_WAIT")).isEmpty()) {
    HVLOG(3, "CMainControl::RequestSessionApp : no session service was announced at login");
    return outcome;
  }
  HVLOG(0, "==>Web Query::RequestSessionToWeb(ViewerGUID=%s, RoomID=%s)", qUtf8Printable(input.viewerGuid),
        qUtf8Printable(input.roomId));
  SessionAnswer answer = web.RequestNewSession(request);
  // Another server is asked only when none answered: a refusal (and above all 9999, which has
  // ended the agent's session already) is the service's word and is not asked again.
  for (int i = 0; !answer.ok && answer.retCode == 0 && i < web.AuthServerCount(); ++i) {
    const QString host = web.AlternateAuthHost(i);
    if (host.isEmpty()) continue;
    web.SwitchAuthServer(host);
    answer = web.RequestNewSession(request);
  }
  HVLOG(0, "<==Web Query::RequestSessionToWeb(ReservationID=%s, RequestId=%s)", qUtf8Printable(input.reservationId),
        qUtf8Printable(input.supportRequestId));
  outcome.retCode = answer.retCode;
  if (answer.ok) {
    outcome.answer = answer.raw;
    if (roomId) *roomId = answer.roomId;
  }
  return outcome;
}

hv::session::ViewerLaunchResult CMainControl::RunViewer(const hv::session::ViewerLaunchRequest& request,
                                                        bool onWorker, QString* roomId, bool forPrepare) {
  hv::session::ViewerLaunchPlaces places;
  {
    std::lock_guard lock(m_launchPlacesLock);
    places = m_launchPlaces;
  }
  const hv::session::ViewerLoginValues login =
      hv::session::ViewerLoginValuesFrom(AfxWeb(), qint64(m_mainBusWindow.load()), DeveloperLog::Instance().Enabled());
  QString givenRoom;
  const hv::session::ViewerLaunchResult result = hv::session::RunViewer(
      request, login,
      [&](const SessionRequest& in) {
        hv::session::SessionRequestOutcome out = RequestSessionApp(in, &givenRoom);
        // Named before the viewer starts: its ready report may come before this launch returns.
        if (forPrepare && !out.answer.isEmpty()) PrepareStarted(in.viewerGuid, givenRoom);
        return out;
      },
      places);
  if (roomId) *roomId = givenRoom;
  if (result.Started()) {
    // Kept so that a reconnect can tell this viewer from any other process later.
    RememberViewerProcess(result.viewerGuid, result.pid);
    return result;
  }

  if (result.retCode == HVWeb::kRetSessionRejected) {
    // The service ended this agent's session (state 4, set by the web client): nothing to show here.
    HVLOG(3, "CMainControl::RunViewer : session rejected by the service, no viewer started");
    return result;
  }
  if (result.quietErrors) return result;  // the CRM caller reports its failures itself
  if (result.ShouldShowServiceError()) {
    AfxWeb().ShowServiceError(result.retCode, onWorker);
    return result;
  }
  if (result.status == ViewerLaunchStatus::ProgramMissing || result.status == ViewerLaunchStatus::StartFailed ||
      result.status == ViewerLaunchStatus::NoParameterFile || result.status == ViewerLaunchStatus::NoProgramFolder) {
    const QString text = ResourceText(QStringLiteral("IDS_MSG_SUPPORT_MODULE_RUNNING_FAIL"));
    if (onWorker)
      PostMessageBox(text, kErrorBoxStyle);
    else
      SendMessageBox(text, kErrorBoxStyle);
  }
  return result;
}

int CMainControl::RunViewer(const QString& mobileKey, int remoteUsb, const QString& roomId, int runType,
                            const QString& viewerGuid, const QString& supportRequestId, const QString& month,
                            const QString& day, const QString& hour, const QString& minute, int scFlag,
                            const QString& reservationId, const QString& crmTicket) {
  hv::session::ViewerLaunchRequest request;
  request.mobileKey = mobileKey;
  request.remoteUsb = remoteUsb;
  request.roomId = roomId;
  request.runType = runType;
  request.viewerGuid = viewerGuid;
  request.supportRequestId = supportRequestId;
  request.month = month;
  request.day = day;
  request.hour = hour;
  request.minute = minute;
  request.scFlag = scFlag;
  request.reservationId = reservationId;
  request.crmTicket = crmTicket;
  const bool onWorker = QThread::currentThread() != thread();
  return RunViewer(request, onWorker).Started() ? 1 : 0;
}

void CMainControl::StartSupportNew() {
  ++m_launchWorkers;
  QThread* worker = QThread::create([this] {
    SendToWindow(enWndStandby, hv::WM_STANDBY_ENABLE_START, 0);
    bool started = false;
    if (g_pGlobalData && g_pGlobalData->Step == AgentStepWork && !IsClosing()) {
      QString number, prompt;
      SendToWindow(enWndStandby, hv::WM_STANDBY_GET_NUMBER, reinterpret_cast<uintptr_t>(&number));
      SendToWindow(enWndStandby, hv::WM_STANDBY_GET_PROMPT, reinterpret_cast<uintptr_t>(&prompt));
      if (number == prompt) number.clear();  // the field still shows its prompt: no number typed
      hv::session::ViewerLaunchRequest request;
      request.mobileKey = number;
      request.runType = hv::session::kRunStandby;
      started = RunViewer(request, true, nullptr, true).Started();
      HVLOG(started ? 0 : 3, started ? "StartSupportNew : RunViewer" : "StartSupportNew : RunViewer Fail !!");
    } else {
      HVLOG(1, "StartSupportNew : the agent is not at work, nothing started");
    }
    // A request nobody serves must not wait for whatever viewer reports ready next.
    if (!started) PrepareFailed();
    SendToWindow(enWndStandby, hv::WM_STANDBY_ENABLE_START, 1);
    --m_launchWorkers;
  });
  worker->setObjectName(QStringLiteral("StartSupportNew"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void CMainControl::RunViewerOnWorker(const hv::session::ViewerLaunchRequest& request,
                                     std::function<void(const hv::session::ViewerLaunchResult&)> done) {
  ++m_launchWorkers;
  QThread* worker = QThread::create([this, request, done = std::move(done)] {
    hv::session::ViewerLaunchResult result;
    if (!IsClosing()) result = RunViewer(request, true);
    if (done) done(result);
    --m_launchWorkers;
  });
  worker->setObjectName(QStringLiteral("RunViewer"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

bool CMainControl::WaitLaunchWorkers(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (m_launchWorkers.load() > 0) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(10);
  }
  return true;
}
