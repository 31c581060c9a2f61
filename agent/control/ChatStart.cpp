// The control object's chat start: the accept at the service and the start of the chat program,
// for the roads that begin a text chat (the waiting list, a transfer or share confirmation).
// Every value of one start travels in its own request; the web client's shared fields are only
// read (a copy of the login values), so starts on several threads never mix their sessions.
#include "agent/control/MainControl.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"
#include "common/IniFile.h"
#include "platform/Paths.h"

#include <QThread>

namespace {

using hv::session::ChatLaunchStatus;

constexpr int kErrorBoxStyle = 0x10;

hv::session::ChatLoginValues ChatLoginValuesFrom(const AgentWeb& web, const QString& defaultUserName) {
  const LoginValues& v = web.Values();
  hv::session::ChatLoginValues out;
  out.encurid = v.encurid;
  out.userId = web.AuthServer().User();
  out.userName = v.userName;
  out.defaultUserName = defaultUserName;
  out.urls = web.Urls();
  out.productType = web.ProductIndex();
  out.reportViewFlag = v.report;
  out.realSsl = v.channelSecurity == 1;
  return out;
}

// Posts body to page; when no server answered, each further authentication server in turn (the
// page's host replaced by the next one). The caller holds the session-request lock: a switch
// changes the web client's addresses.
QString PostOverServers(AgentWeb& web, const QString& page, const QString& body, const char* failLine) {
  QString url = page;
  QString answer = web.CallPageEx(url, body);
  for (int i = 0; answer.isEmpty() && i < web.AuthServerCount(); ++i) {
    HVLOG(3, "%s(%s)", failLine, qUtf8Printable(url));
    const QString previous = web.Values().authAddrLocal;
    const QString host = web.AlternateAuthHost(i);
    if (host.isEmpty() || previous.isEmpty()) continue;
    url.replace(previous, host);
    web.SwitchAuthServer(host);
    answer = web.CallPageEx(url, body);
  }
  return answer;
}

}  // namespace

void CMainControl::SetChatLaunchPlaces(const hv::session::ChatLaunchPlaces& places) {
  std::lock_guard lock(m_launchPlacesLock);
  m_chatPlaces = places;
  m_chatPlacesSet = true;
}

int CMainControl::acceptSupport(const QString& guid, int runType) {
  const hv::session::ChatLoginValues login = ChatLoginValuesFrom(AfxWeb(), ResourceText(QStringLiteral("IDS_REP1")));
  QMap<QString, QString> pages;
  {
    std::lock_guard lock(m_pageTableLock);
    pages = m_pageTable;
  }
  hv::session::ChatSessionData session;
  // The post and its repeat over the alternate servers switch the web client's addresses: one
  // at a time, as the session requests.
  const int code = [&] {
    std::lock_guard lock(m_sessionRequestLock);
    AgentWeb& web = AfxWeb();
    return hv::session::AcceptSupport(
        guid, runType, login, pages,
        [&web](const QString& page, const QString& body) {
          return PostOverServers(web, page, body, "CMainControl::acceptSuppor");
        },
        &session);
  }();
  if (code == 100) {
    {
      std::lock_guard lock(m_pageTableLock);
      m_pageTable = pages;
    }
    if (m_pData) {
      std::lock_guard lock(m_pData->Lock);
      m_pData->Chat = session;
    }
  }
  return code;
}

bool CMainControl::RunChatForApp(const hv::session::ChatLaunchRequest& given, bool onWorker,
                                 hv::session::ChatLaunchResult* resultOut) {
  hv::session::ChatLaunchRequest request = given;
  if (request.localNetData.isEmpty() && m_pData) request.localNetData = m_pData->SharedNetworkName;

  hv::session::ChatLaunchPlaces places;
  {
    std::lock_guard lock(m_launchPlacesLock);
    if (m_chatPlacesSet) places = m_chatPlaces;
  }
  if (places.programFolder.isEmpty()) {
    // networkType and the test relay host come from the program folder's info.ini.
    const QString folder = hv::paths::ProgramDir();
    if (!folder.isEmpty()) hv::session::ReadChatNetworkSettings(folder + QStringLiteral("/info.ini"), &places);
  }

  const hv::session::ChatLoginValues login = ChatLoginValuesFrom(AfxWeb(), ResourceText(QStringLiteral("IDS_REP1")));
  QMap<QString, QString> pages;
  {
    std::lock_guard lock(m_pageTableLock);
    pages = m_pageTable;
  }
  hv::session::ChatSessionData session;
  hv::session::ChatLaunchResult result;
  {
    // The chat's accept posts through the web client like acceptSupport: one at a time.
    std::lock_guard lock(m_sessionRequestLock);
    AgentWeb& web = AfxWeb();
    result = hv::session::RunChatForApp(
        request, login, pages,
        [&web](const QString& page, const QString& body) {
          return PostOverServers(web, page, body, "RunChatForApp");
        },
        places, &session);
  }
  if (result.retCode == 100) {
    {
      std::lock_guard lock(m_pageTableLock);
      m_pageTable = pages;
    }
    if (m_pData) {
      std::lock_guard lock(m_pData->Lock);
      m_pData->Chat = session;
    }
  }
  if (resultOut) *resultOut = result;
  if (result.Started()) return true;

  if (result.retCode == HVWeb::kRetSessionRejected) {
    HVLOG(3, "CMainControl::RunChatForApp : session rejected by the service, no chat started");
    return false;
  }
  if (result.ShouldShowServiceError()) {
    AfxWeb().ShowServiceError(result.retCode, onWorker);
    return false;
  }
  // A chat program that is missing or does not start: the agent hears of it, nothing is left
  // half-started (its chat data is removed again).
  const QString text = ResourceText(QStringLiteral("IDS_MSG_SUPPORT_MODULE_RUNNING_FAIL"));
  if (onWorker)
    PostMessageBox(text, kErrorBoxStyle);
  else
    SendMessageBox(text, kErrorBoxStyle);
  return false;
}

bool CMainControl::RunChatForApp(const QString& chatGuid, int runType,
                                 const std::optional<hv::session::SupportRequestInfo>& requestInfo,
                                 const QString& requestDetailsPage, const QString& requestGuid) {
  hv::session::ChatLaunchRequest request;
  request.chatGuid = chatGuid;
  request.runType = runType;
  request.requestInfo = requestInfo;
  request.requestDetailsPage = requestDetailsPage;
  request.requestGuid = requestGuid;
  return RunChatForApp(request, QThread::currentThread() != thread());
}
