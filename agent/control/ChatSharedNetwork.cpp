// The control object's end of the shared network with the chat programs: a chat asks for a
// remote-control viewer (message 100), the console starts it on the GUI thread, and the viewer's
// ready report answers that chat (MainFrameCopyData.cpp through ChatViewerReadySink).
#include "agent/control/MainControl.h"

#include "agent/log/DeveloperLog.h"

#include <QCoreApplication>

bool CMainControl::OpenSharedNetwork(QObject* guiContext) {
  if (!m_pData) return false;
  if (m_sharedNetwork) return true;
  if (m_pData->SharedNetworkName.isEmpty())
    m_pData->SharedNetworkName = QStringLiteral("Agent.%1").arg(QCoreApplication::applicationPid());
  auto end = std::make_unique<hv::session::SharedNetwork>(m_pData->SharedNetworkName);
  end->SetListener(hv::session::ConsoleListener(
      guiContext, [this](const hv::session::ChatViewerRequest& request) { ChatAsksForViewer(request); }));
  if (!end->Open()) return false;
  m_sharedNetwork = std::move(end);
  ChatViewerReadySink = [this](const QString& endpoint, const hv::copydata::ChatViewerReadyRecord& record) {
    if (m_sharedNetwork) m_sharedNetwork->Send(endpoint, hv::session::kNetViewerReady, record.Write());
  };
  return true;
}

void CMainControl::CloseSharedNetwork() {
  ChatViewerReadySink = nullptr;
  m_sharedNetwork.reset();
}

void CMainControl::ChatAsksForViewer(const hv::session::ChatViewerRequest& request) {
  if (!m_pData) return;
  {
    std::lock_guard lock(m_pData->Lock);
    m_pData->ChatRequestNumber = request.requestNumber;
  }
  hv::session::ViewerLaunchRequest launch;
  launch.roomId = request.roomId;
  launch.runType = hv::session::kRunFromChat;
  launch.viewerGuid = hv::session::NewViewerGuid();
  // Waiting before the start: the viewer may report ready before RunViewer returns.
  ChatWaitsForViewer(launch.viewerGuid, launch.roomId);
  if (!RunViewerForChat) {
    HVLOG(3, "RemoteSupport Execute Request by TextChat(%d/%s) : no viewer launch", request.requestNumber,
          qUtf8Printable(request.roomId));
    ChatWaitFailed();
    return;
  }
  if (!RunViewerForChat(launch)) {
    HVLOG(3, "RemoteSupport Execute Request by TextChat(%d/%s) : the viewer did not start", request.requestNumber,
          qUtf8Printable(request.roomId));
    ChatWaitFailed(launch.viewerGuid);
  }
}
