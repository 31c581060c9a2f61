/*
 * Copies what the viewer needs out of the web client's login values, URL table and auth server
 * into one ViewerLoginValues, so that a launch works on a snapshot rather than the live client.
 * The caller supplies the bus handle and the log switch.
 */
#include "agent/session/ViewerLoginSnapshot.h"

#include "agent/web/AgentWeb.h"

namespace hv::session {

ViewerLoginValues ViewerLoginValuesFrom(const AgentWeb& web, qint64 agentHandle, bool developerLog) {
  const LoginValues& v = web.Values();
  ViewerLoginValues out;
  out.agentHandle = agentHandle;
  out.urls = web.Urls();
  out.password = web.AuthServer().Password();
  out.developerLog = developerLog;
  out.report = v.report;
  out.camReport = v.camReport;
  out.configFunction = v.configFunction;
  out.configAgent = v.viewerConfigAgent;
  out.supportTypes = v.supportTypes;
  out.productIndex = web.ProductIndex();
  out.encurid = v.encurid;
  out.userId = web.AuthServer().User();
  out.userName = v.userName;
  out.wcid = v.wcid;
  out.sessionAddr = v.sessionAddr;
  out.sessionIp = v.sessionIp;
  out.sessionPort = v.sessionPort;
  // The two wait pages are read one by one through Url, in addition to the whole table copied into
  // urls.
  out.xViewerWaitPage = web.Url(QStringLiteral("URL_XVIEWER_WAIT"));
  out.zViewerWaitPage = web.Url(QStringLiteral("URL_ZVIEWER_WAIT"));
  out.reservationId = web.ReservationId();
  return out;
}

}  // namespace hv::session
