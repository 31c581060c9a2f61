// The main window's CRM pipe: served from the main window's first step to its close, so that a
// CRM plug-in that started the console learns "not signed in" (102) instead of finding no pipe;
// a logout only ends a RunViewer that waits for its code. The pipe
// threads reach the console through the control object; the standby panel and message boxes are
// only ever touched through the GUI thread (SendToWindow, posted service errors).
#include "agent/startup/MainFrameCrm.h"

#include <QCoreApplication>

#include "agent/control/MainControl.h"
#include "agent/crm/CrmCommands.h"
#include "agent/crm/CrmPipeServer.h"
#include "agent/log/DeveloperLog.h"
#include "agent/session/ViewerLaunch.h"
#include "agent/web/AgentWeb.h"
#include "common/SettingsTree.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"

namespace {

constexpr int kAskPanelMs = 3000;

// Owned here and ended by StopPipe (logout, close, or the application's end), never by a static
// destructor that could run after the settings tree or the log are gone.
struct CrmPipe {
  hv::crm::CrmCommandHandler* handler = nullptr;
  hv::crm::CrmPipeServer* server = nullptr;
  bool quitHooked = false;
};
CrmPipe g_pipe;

hv::crm::CrmConsole ConsoleOf(CMainControl* ctl) {
  hv::crm::CrmConsole c;
  c.AtWork = [] { return g_pGlobalData && g_pGlobalData->Step == AgentStepWork && !IsClosing(); };
  c.HasSessionList = [ctl] { return ctl->Sessions() != nullptr; };
  c.SupportTypes = [] { return AfxWeb().Values().supportTypes; };
  c.MobileNumber = [ctl] {
    // Bounded: the GUI thread may itself be stopping the pipe and waiting for this thread.
    QString number, prompt;
    ctl->Windows().SendToWindowTimeout(enWndStandby, hv::WM_STANDBY_GET_NUMBER, reinterpret_cast<uintptr_t>(&number), 0,
                                       kAskPanelMs);
    ctl->Windows().SendToWindowTimeout(enWndStandby, hv::WM_STANDBY_GET_PROMPT, reinterpret_cast<uintptr_t>(&prompt), 0,
                                       kAskPanelMs);
    return number == prompt ? QString() : number;  // the box still shows its prompt: no number
  };
  c.NewGuid = [] { return hv::session::NewViewerGuid(); };
  c.RunViewer = [ctl](const QString& mobile, const QString& guid, const QStringList& t) {
    hv::session::ViewerLaunchRequest request;
    request.mobileKey = mobile;
    request.runType = hv::session::kRunStandby;
    request.viewerGuid = guid;
    request.crmTicket = t.value(3);
    request.crm = CrmSupportData{t.value(0), t.value(1), t.value(2), t.value(3)};
    const hv::session::ViewerLaunchResult r = ctl->RunViewer(request, true);
    return hv::crm::CrmConsole::Launch{r.Started(), r.retCode};
  };
  c.ShowServiceError = [](int code) { AfxWeb().ShowServiceError(code, true); };
  return c;
}

void StopPipe(CMainControl* ctl) {
  if (!g_pipe.server) return;
  ctl->CrmEntries().Cancel();  // a RunViewer that waits for its code ends now
  g_pipe.server->Stop();
  delete g_pipe.server;
  delete g_pipe.handler;
  g_pipe.server = nullptr;
  g_pipe.handler = nullptr;
  HVLOG(0, "CRM pipe : stopped");
}

}  // namespace

void CrmPipeFollowStep(int step) {
  CMainControl* ctl = AfxMainControl();
  if (!ctl) return;
  if (step < 0) {
    StopPipe(ctl);
    return;
  }
  if (step != AgentStepWork) ctl->CrmEntries().Cancel();  // a RunViewer waiting for its code ends now
  if (g_pipe.server) return;
  if (!g_pipe.quitHooked && QCoreApplication::instance()) {
    g_pipe.quitHooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     [] { if (CMainControl* c = AfxMainControl()) StopPipe(c); });
  }
  g_pipe.handler = new hv::crm::CrmCommandHandler(ConsoleOf(ctl), ctl->CrmEntries());
  hv::crm::CrmCommandHandler* handler = g_pipe.handler;
  g_pipe.server = new hv::crm::CrmPipeServer(hv::paths::RuntimeDir(), hv::SettingsTree::ForCurrentUser(),
                                             [handler](const hv::crm::Frame& f) { return handler->Handle(f); });
  const bool started = g_pipe.server->Start();
  HVLOG(started ? 0 : 3, "CRM pipe : %s", started ? "started" : "could not start");
}
