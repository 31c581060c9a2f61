// The main window's side of the shared network with the chat programs: the console's end is open
// while the agent is at work, and a chat's request for a remote-control viewer starts one with
// run type 64 on a launch worker (the session request may take seconds; the GUI thread never
// waits for it). The viewer's ready report answers the chat that asked (MainFrameCopyData.cpp).
#include "agent/startup/MainFrame.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"

void CMainFrame::UpdateChatNetwork(int step) {
  CMainControl* ctl = AfxMainControl();
  if (step != AgentStepWork) {
    if (ctl->SharedNetworkEnd()) HVLOG(0, "SharedNetwork : closed");
    ctl->RunViewerForChat = nullptr;
    ctl->CloseSharedNetwork();
    return;
  }
  if (ctl->SharedNetworkEnd()) return;
  ctl->RunViewerForChat = [ctl](const hv::session::ViewerLaunchRequest& request) {
    ctl->RunViewerOnWorker(request, [ctl, guid = request.viewerGuid](const hv::session::ViewerLaunchResult& result) {
      if (result.Started()) return;
      HVLOG(3, "RemoteSupport Execute Request by TextChat : the viewer %s did not start", qUtf8Printable(guid));
      ctl->ChatWaitFailed(guid);
    });
    return true;
  };
  if (ctl->OpenSharedNetwork(this))
    HVLOG(0, "SharedNetwork : open as %s", qUtf8Printable(ctl->SharedNetworkEnd()->Name()));
  else
    HVLOG(3, "SharedNetwork : the console's end could not be opened; chats cannot ask for a viewer");
}
