#pragma once

#include "agent/web/SessionRequest.h"

#include <QMap>
#include <QString>

#include <functional>

// Starting the viewer (HVViewer) for a remote-control session: the session request's inputs,
// the viewer's parameter string, the parameter file and the start of the program.
//
//   hv::session::ViewerLoginValues login = ...;        // a copy taken from the web client
//   hv::session::ViewerLaunchRequest request;
//   request.runType = hv::session::kRunStandby;
//   request.mobileKey = QStringLiteral("010-1234-5678");
//   auto result = hv::session::RunViewer(request, login, [&](const SessionRequest& in) {
//     return ...;   // the session request of this launch (its answer text and RETCODE)
//   });
//   if (!result.Started() && result.ShouldShowServiceError()) ... show the service error ...
//
// Every value of one launch travels in its own request and result: nothing here is shared
// between launches, so launches that overlap (the GUI thread, the standby worker, the CRM pipe)
// never send each other's room, mobile number or ticket, and the CRM data of one launch is gone
// when that launch returns.
namespace hv::session {

// Why the viewer is started; handed to it as RUNTYPE.
enum RunType : int {
  kRunStandby = 0,              // standby panel, reservation start, CRM plug-in
  kRunTransferViewer = 4,       // confirmed transfer of a viewer session
  kRunTransferViewerChat = 8,   // confirmed transfer of a viewer-and-chat session
  kRunFromChat = 0x40,          // remote control asked for by a running text chat
  kRunShareViewer = 0x100,      // confirmed share of a viewer session
  kRunShareViewerChat = 0x200,  // confirmed share of a viewer-and-chat session
  kRunReconnect = 0x400,        // session reconnect notice
  kRunWaitingRequest = 0x1000,  // real-time request accepted from the waiting list
};

// The values the viewer is handed that come from the login answer and the web client. The caller
// takes a copy at the start of each launch; they do not change while the agent is signed in.
struct ViewerLoginValues {
  qint64 agentHandle = 0;         // the main window's bus handle; 0 when there is none yet
  QMap<QString, QString> urls;    // the service URL table of the login answer (URL_ tags)
  QString password;               // the agent's password as typed at login
  bool developerLog = false;      // the developer log is on
  int report = 0;                 // REPORT
  int camReport = 0;              // CAM_REPORT
  int configFunction = 0;         // CONFIG_FUNCTION (0x20 is always set on the way out)
  int configAgent = 0;            // the viewer's copy of CONFIG_AGENT
  int supportTypes = 0;           // the permitted support types
  int productIndex = 0;           // PRODUCTKEY
  QString encurid;                // the session token
  QString userId;                 // the agent's login ID
  QString userName;               // USR_NAME
  QString wcid;                   // the web-chat ID of the login answer; empty when none
  QString sessionAddr;            // SESSIONADDR
  QString sessionIp;              // SESSIONIP
  int sessionPort = 0;            // SESSIONPORT
  QString xViewerWaitPage;        // URL_XVIEWER_WAIT; empty: no session service announced
  QString zViewerWaitPage;        // URL_ZVIEWER_WAIT
  QString reservationId;          // the reservation the reservation panel last selected
};

// One launch: the thirteen values its caller has (empty or 0 when it has none) and, for the CRM
// road only, the help-desk data of the session request.
struct ViewerLaunchRequest {
  QString mobileKey;              // as the agent typed it (MOBILE_KEY)
  int remoteUsb = 0;              // REMOTEUSB
  QString roomId;                 // the room to join; empty for a new room
  int runType = kRunStandby;      // RUNTYPE
  QString viewerGuid;             // made here when empty
  QString supportRequestId;       // the real-time request being answered
  QString month, day, hour, minute;  // MONTH, DAY, HOUR, MIN
  int scFlag = 0;                 // SC_FLAG
  QString reservationId;          // the reservation being served
  QString crmTicket;              // set by the CRM road; also keeps service errors unshown
  ::CrmSupportData crm;           // the CRM road's help-desk data; empty otherwise
};

// The session request of one launch is the web client's SessionRequest (agent/web/SessionRequest.h):
// one type from the launch's request to the body, so no field is lost or renamed on the way.

// What it got: the whole answer text (empty on any failure) and the last return code
// (0 after a transport failure).
struct SessionRequestOutcome {
  QString answer;
  int retCode = 0;
};

using SessionRequester = std::function<SessionRequestOutcome(const ::SessionRequest&)>;

enum class ViewerLaunchStatus {
  Started,
  NoProgramFolder,    // the program folder is unknown
  ProgramMissing,     // HVViewer is missing or not executable; no session was asked for
  NoSessionAnswer,    // the session request gave no answer
  NoParameterFile,    // the parameter file could not be written; nothing was started
  StartFailed,        // the program did not start; its parameter file is removed again
};

struct ViewerLaunchResult {
  ViewerLaunchStatus status = ViewerLaunchStatus::NoProgramFolder;
  QString viewerGuid;       // the GUID this launch used
  int retCode = 0;          // the session request's return code
  QString parameterFile;    // the file the viewer was started with (Started only)
  qint64 pid = 0;           // the viewer's process ID (Started only)
  bool quietErrors = false; // the CRM road: the CRM caller reports failures itself

  bool Started() const { return status == ViewerLaunchStatus::Started; }
  // The service error for retCode is shown only for an unanswered session request that the
  // service refused with a code of its own, and never for the CRM road.
  bool ShouldShowServiceError() const {
    return status == ViewerLaunchStatus::NoSessionAnswer && retCode != 100 && !quietErrors;
  }
};

// Where a launch finds the viewer and puts its parameter file; empty means the program folder
// and the user's own temporary folder of platform/Paths.h.
struct ViewerLaunchPlaces {
  QString programFolder;
  QString tempFolder;
};

// The viewer's program file name in the program folder.
QString ViewerProgramName();

// A fresh viewer GUID: braced upper-case hexadecimal with dashes, 38 characters.
QString NewViewerGuid();

// The mobile number the session request sends: the mobile key with every '-' removed.
QString MobileNumberFromKey(const QString& mobileKey);

// The session request of a launch whose GUID is already decided: a new room when the launch names
// none; the mobile key as typed (the body sends it without its dashes).
::SessionRequest MakeSessionRequest(const ViewerLaunchRequest& request, const QString& viewerGuid);

// The three parts of the viewer's parameter string and the string itself (viewer block, common
// block, session answer).
QString BuildViewerBlock(const ViewerLoginValues& login, const ViewerLaunchRequest& request,
                         const QString& viewerGuid);
QString BuildCommonBlock(const ViewerLoginValues& login, const QString& chatUrlOverride = {});
QString BuildViewerParameters(const ViewerLoginValues& login, const ViewerLaunchRequest& request,
                              const QString& viewerGuid, const QString& sessionAnswer);

// The parameter file's bytes: the text in UTF-16LE without a byte-order mark and one 16-bit zero.
QByteArray ParameterFileBytes(const QString& text);

// Writes the parameter file at path, which must not exist yet: created exclusively (never
// through a symbolic link, never over an existing file) with mode 0600. A file that cannot be
// written whole is removed. False with the reason in *why.
bool WriteParameterFile(const QString& path, const QString& text, QString* why = nullptr);

// Writes text to a new file "R<hex>.tmp" in folder (the user's own temporary folder when empty)
// and returns its full path; empty, with a log line, when no file could be written.
QString MakeToFile(const QString& text, const QString& folder = {});

// Starts program with the single argument "-FILEDATA;<parameterFile>;". A program that is
// missing or not executable, or that does not start, is a failure with a log line.
bool StartViewerProgram(const QString& program, const QString& parameterFile, qint64* pid = nullptr,
                        QString* why = nullptr);

// The whole launch: checks the viewer program, asks for the session through requestSession,
// builds the parameter string, writes it with MakeToFile and starts the viewer with the file.
// Never puts the parameter string on a command line; leaves no parameter file behind when the
// viewer was not started.
ViewerLaunchResult RunViewer(const ViewerLaunchRequest& request, const ViewerLoginValues& login,
                             const SessionRequester& requestSession, const ViewerLaunchPlaces& places = {});

}  // namespace hv::session
