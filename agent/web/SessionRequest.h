#pragma once

#include <QString>

// The help-desk data of a session started from the CRM plug-in; empty for every other launch.
struct CrmSupportData {
  QString adminEmail;
  QString subdomain;
  QString apiToken;
  QString ticketId;
};

// Everything one session request sends beyond the login values. Each launch fills its own, so
// launches running on several threads at once never see each other's room, number or ticket.
struct SessionRequest {
  QString viewerGuid;
  bool reconnect = false;
  QString remoteUsbGuid;
  bool newRoom = false;      // ask for a new room: room_id is sent empty whatever roomId holds
  QString roomId;            // the room to join
  QString mobileKey;         // as the agent typed it; sent without its dashes
  QString reservationId;
  QString supportRequestId;
  CrmSupportData crm;
};

// The machine's facts that the request reports about the viewer (it runs on this machine).
struct SystemFacts {
  QString localAddress;
  QString macAddress;
  QString osName;
  QString computerName;
  static SystemFacts Current();
};

// What a session request gave. ok only for RETCODE 100 with a usable answer; then raw is the
// whole answer text that the viewer launch appends to the viewer's parameters.
struct SessionAnswer {
  bool ok = false;
  int retCode = 0;          // 0 when no answer (or no RETCODE) came
  int httpStatus = 0;
  QString roomId;           // the new room (ROOM_ID), or the room joined
  QString viewerGuid;       // the GUID sent
  QString connNo;           // CONN_NO
  QString roomPassword;     // ROOM_PASSWORD
  int sendFileSize = 0;     // SENDFILESIZE, never negative
  QString raw;
  QString error;            // why it failed, for the log and the caller
};

namespace hv {

// The request body: the 18 fields in order, every value through the one form encoder.
QString SessionRequestBody(const SessionRequest& request, const QString& encurid, const SystemFacts& facts);

// Reads an answer of the session page into out (ok, retCode, values). sentRoom is the room the
// request named (empty for a new room). Never trusts the answer: a missing RETCODE reads 0, a new
// room without ROOM_ID is refused, SENDFILESIZE below 0 reads 0.
void ParseSessionAnswer(const QString& answer, bool newRoom, const QString& sentRoom, SessionAnswer& out);

// The viewer force-close body of a reconnect: room, token, viewer GUID, caller "viewer".
QString ViewerForceCloseBody(const QString& roomId, const QString& encurid, const QString& viewerGuid);

}  // namespace hv
