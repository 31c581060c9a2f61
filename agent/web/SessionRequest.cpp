// The session request: the service opens (or lets the viewer join) a room and answers with its
// connection data, which the viewer launch hands on unchanged.
#include "agent/web/SessionRequest.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/AgentWeb.h"
#include "common/FormBody.h"
#include "common/TagReader.h"

namespace {

// Wraps hv::GetTag with a Latin-1 tag name so the parsing steps below can pass plain literals such
// as "RETCODE".
QString AnswerTag(const QString& answer, const char* tag) { return hv::GetTag(answer, QString::fromLatin1(tag)); }

}  // namespace

// The two address fields start as empty strings and are handed to LocalAddressAndMac as
// out-pointers; the OS and computer names come straight from AgentWeb.
SystemFacts SystemFacts::Current() {
  SystemFacts facts{QString(), QString(), AgentWeb::OsName(), AgentWeb::ComputerName()};
  AgentWeb::LocalAddressAndMac(&facts.localAddress, &facts.macAddress);
  return facts;
}

namespace hv {

// The dashes are stripped from a copy, so the request keeps its own key (e.g. "12-34-56" is sent
// as "123456"). Fields are added in the page's order, and the machine's one local address fills
// both localaddr and vieweraddr.
QString SessionRequestBody(const SessionRequest& request, const QString& encurid, const SystemFacts& facts) {
  QString mobile = request.mobileKey;
  mobile.remove(QLatin1Char('-'));
  FormBody body;
  body.Add("encurid", encurid)
      .Add("guid", request.viewerGuid)
      .Add("room_id", request.newRoom ? QString() : request.roomId)
      .Add("mobile_no", mobile)
      .Add("localaddr", facts.localAddress)
      .Add("vieweraddr", facts.localAddress)  // the viewer runs on this machine
      .Add("viewermac", facts.macAddress)
      .Add("vieweros", facts.osName)
      .Add("viewerpcname", facts.computerName)
      .Add("comm_reconnect", request.reconnect ? 1 : 0)
      .Add("supportmode", 0)
      .Add("remoteusbguid", request.remoteUsbGuid)
      .Add("reservationId", request.reservationId)
      .Add("supportRequestId", request.supportRequestId)
      .Add("supportDataSubdomain", request.crm.subdomain)
      .Add("supportDataAdminEmail", request.crm.adminEmail)
      .Add("supportDataApiToken", request.crm.apiToken)
      .Add("supportDataTicketId", request.crm.ticketId);
  return body.Text();
}

// ok, raw and retCode are reset first, so a failure never leaves an earlier answer's text looking
// usable. The room, number, password and size fields are written only on the success path; a
// failure leaves them as they were.
void ParseSessionAnswer(const QString& answer, bool newRoom, const QString& sentRoom, SessionAnswer& out) {
  out.ok = false;
  out.raw.clear();
  out.retCode = ToIntLeading(AnswerTag(answer, "RETCODE"));
  if (out.retCode != AgentWeb::kRetSuccess) {
    out.error = QStringLiteral("RETCODE %1").arg(out.retCode);
    return;
  }
  const QString room = AnswerTag(answer, "ROOM_ID");
  if (newRoom && room.isEmpty()) {
    // Accepted but no room to join: the viewer could do nothing with it.
    out.error = QStringLiteral("answer without ROOM_ID for a new room");
    return;
  }
  // When joining, the room the request sent is kept even if the answer names a different ROOM_ID.
  out.roomId = newRoom ? room : sentRoom;
  out.connNo = AnswerTag(answer, "CONN_NO");
  out.roomPassword = AnswerTag(answer, "ROOM_PASSWORD");
  // A negative size such as "-5" is clamped to 0.
  out.sendFileSize = qMax(0, ToIntLeading(AnswerTag(answer, "SENDFILESIZE")));
  // raw is filled only after every check has passed, so a non-empty raw always comes with ok.
  out.raw = answer;
  out.error.clear();
  out.ok = true;
}

// Four fields in this fixed order; caller is always the literal "viewer".
QString ViewerForceCloseBody(const QString& roomId, const QString& encurid, const QString& viewerGuid) {
  return FormBody().Add("room_id", roomId).Add("encurid", encurid).Add("guid", viewerGuid).Add("caller", QStringLiteral("viewer")).Text();
}

}  // namespace hv

// Resolves the page, builds and size-checks the body, posts it (repeating once on 407) and refuses
// cut answers before parsing. m_lastReturnCode is zeroed first, so any early exit reports 0 rather
// than a previous call's code.
SessionAnswer AgentWeb::RequestNewSession(const SessionRequest& request) {
  SessionAnswer result;
  // Copied before any check, so every failure still carries the GUID that was meant to be sent.
  result.viewerGuid = request.viewerGuid;
  m_lastReturnCode = 0;
  const QString url = Url(QStringLiteral("URL_ZVIEWER_WAIT"));
  HVLOG(0, "m_strZViewerWaitPage : %s, m_strRoomID : %s", qUtf8Printable(url), qUtf8Printable(request.roomId));
  HVLOG(0, "HVWeb::RequestNewSession URL=%s", qUtf8Printable(url));
  if (url.isEmpty()) {
    result.error = QStringLiteral("no session page (URL_ZVIEWER_WAIT) in the login answer");
    HVLOG(3, "WHVWeb::RequestNewSession %s", qUtf8Printable(result.error));
    return result;
  }

  const QString encurid = Encurid();
  const SystemFacts facts = SystemFacts::Current();
  const QString body = hv::SessionRequestBody(request, encurid, facts);
  // A body of kBodyUnits units or more is refused before it is sent, never cut.
  if (body.size() >= kBodyUnits) {
    // A cut body would ask for another room or ticket than the caller meant.
    result.error = QStringLiteral("request body of %1 units is too long").arg(body.size());
    HVLOG(3, "WHVWeb::RequestNewSession %s, not sent", qUtf8Printable(result.error));
    return result;
  }
  // Recomputed only for the log line, so it shows exactly the room_id the body carries.
  const QString room = request.newRoom ? QString() : request.roomId;
  HVLOG(0, "HVWeb::RequestNewSession encurid=%s,guid=%s,room_id=%s,localaddr=%s,vieweraddr=%s,viewermac=%s",
        qUtf8Printable(encurid), qUtf8Printable(request.viewerGuid), qUtf8Printable(room),
        qUtf8Printable(facts.localAddress), qUtf8Printable(facts.localAddress), qUtf8Printable(facts.macAddress));
  HVLOG(0, "HVWeb::RequestNewSession vieweros=%s,viewerpcname=%s,comm_reconnect=%d,supportmode=%d",
        qUtf8Printable(facts.osName), qUtf8Printable(facts.computerName), request.reconnect ? 1 : 0, 0);
  HVLOG(0, "HVWeb::RequestNewSession remoteusbguid=%s, reservationId=%s,supportRequestId=%s,supportDataSubdomain=%s",
        qUtf8Printable(request.remoteUsbGuid), qUtf8Printable(request.reservationId),
        qUtf8Printable(request.supportRequestId), qUtf8Printable(request.crm.subdomain));
  HVLOG(0, "HVWeb::RequestNewSession supportDataAdminEmail=%s,supportDataApiToken=%s,supportDataTicketId=%s",
        qUtf8Printable(request.crm.adminEmail), qUtf8Printable(request.crm.apiToken),
        qUtf8Printable(request.crm.ticketId));

  // The transport is called directly: its result stays in this call's own variables, so
  // requests on several threads never mix their errors.
  QString answer;
  PostResult r = Post(url, body, answer);
  if (r.status == 407) {
    // The proxy asked for its credentials once; the repeat carries them. Only once.
    HVLOG(0, "proxy answered 407, posting the session request once more");
    // The repeat starts from an empty answer rather than whatever the first post left.
    answer.clear();
    r = Post(url, body, answer);
  }
  // Recorded before the ok test, so a transport failure still reports the status that came back.
  result.httpStatus = r.status;
  if (!r.ok) {
    result.error = r.errorText;
    HVLOG(3, "WHVWeb::RequestNewSession Result is FALSE. GetLastError Code : %d", r.errorCode);
    HVLOG(3, "WHVWeb::RequestNewSession %s", qUtf8Printable(r.errorText));
    return result;
  }
  const QString ret = AnswerTag(answer, "RETCODE");
  HVLOG(0, "WHVWeb::RequestNewSession returncode : %s, status : %d", qUtf8Printable(ret), r.status);
  // Checked after RETCODE is logged, so the log still shows the code of a cut answer.
  if (r.truncated) {
    // The viewer would get a cut answer; nothing of it is used.
    result.error = QStringLiteral("answer longer than %1 units").arg(kAnswerUnits);
    HVLOG(3, "WHVWeb::RequestNewSession %s, refused", qUtf8Printable(result.error));
    return result;
  }
  hv::ParseSessionAnswer(answer, request.newRoom, request.roomId, result);
  m_lastReturnCode = result.retCode;
  if (result.ok) return result;

  HVLOG(3, "WHVWeb::RequestNewSession Result is FALSE. RetCode : %d", result.retCode);
  // The accepted-but-unusable case (a new room without ROOM_ID) has its code forced to 0 in both
  // places. A caller testing for the success code then cannot mistake it for a usable session.
  if (result.retCode == kRetSuccess) {
    // Accepted without what a viewer needs: reported as no usable answer.
    HVLOG(3, "WHVWeb::RequestNewSession %s", qUtf8Printable(result.error));
    result.retCode = 0;
    m_lastReturnCode = 0;
  } else if (result.retCode == kRetSessionRejected) {
    OnSessionRejected();
  }
  return result;
}

// The address comes from the login answer's URL_MOBILE_VIEWER_CLOSE, the token from Encurid();
// whatever CallPageViewerForceClose returns is passed back unchanged.
QString AgentWeb::ViewerForceClose(const QString& roomId, const QString& viewerGuid) {
  return CallPageViewerForceClose(Url(QStringLiteral("URL_MOBILE_VIEWER_CLOSE")),
                                  hv::ViewerForceCloseBody(roomId, Encurid(), viewerGuid));
}
