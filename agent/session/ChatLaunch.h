#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// Starting the text-chat program for a chat session: the accept at the service (acceptSupport),
// the chat data and the chat program's argument text, and the start of the program from the
// program folder.
//
//   hv::session::ChatLoginValues login = ...;              // a copy taken from the web client
//   hv::session::ChatLaunchRequest request;
//   request.chatGuid = guid;
//   request.runType = hv::session::kChatFromList;
//   auto result = hv::session::RunChatForApp(request, login, pageTable, poster);
//   if (!result.Started() && result.ShouldShowServiceError()) ... show the error for retCode ...
//
// Nothing here touches the web client: the caller hands a poster that posts a form body to a
// page and returns the answer text (empty when no server answered).
namespace hv::session {

// Why the chat is started.
enum ChatRunType : int {
  kChatFromList = 1,    // a chat request accepted from the real-time waiting list
  kChatTransfer = 2,    // a confirmed transfer of a chat session
  kChatShare = 128,     // a confirmed share of a chat session
};

// acceptSupport's result when no usable answer came (none, garbage, oversized, no RETCODE).
inline constexpr int kAcceptNoAnswer = -3;
// An accept answer is a few kilobytes; anything beyond this is refused unread.
inline constexpr qsizetype kMaxAcceptAnswerChars = 256 * 1024;
// The relay port of the service's test network (info.ini networkType not 0).
inline constexpr int kTestRelayPort = 1883;

// What the chat session takes from an accepted answer.
struct ChatSessionData {
  QString roomId;
  QString relayAddr;
  QString relayIp;
  int relayPort = 0;
  int configFunction = 0;
  int configOption = 0;
  int sendFileSize = 0;
  int remoteControl = 0;
  int agentLog = 0;
  int customerLog = 0;
  QString bannerImage;
  QString bannerLink;
};

// The accept answer as read from its RESULT element.
struct AcceptAnswer {
  int retCode = kAcceptNoAnswer;
  ChatSessionData session;  // filled only when retCode is 100
  // The page-table entries the answer's urlInfo carries (key -> address); only those present.
  QMap<QString, QString> pages;
};

// Reads the accept answer. No RESULT element, no RETCODE in it, or an oversized text gives
// kAcceptNoAnswer (with a log line).
AcceptAnswer ParseAcceptAnswer(QStringView text);

// The login values the chat launch reads. A copy taken at the start of each launch.
struct ChatLoginValues {
  QString encurid;                 // the session token
  QString userId;                  // the agent's login ID
  QString userName;                // the agent's display name; empty gives defaultUserName
  QString defaultUserName;         // the text of IDS_REP1
  QMap<QString, QString> urls;     // the login answer's URL table (URL_ tags)
  int productType = 0;
  int reportViewFlag = 0;          // the login answer's report switch
  bool realSsl = false;            // the channel security is Real SSL
  QString currentRoomId;           // the web client's room ID: used when the chat GUID is empty
};

// Posts body to page and returns the answer text; empty when no server answered.
using FormPoster = std::function<QString(const QString& page, const QString& body)>;

// acceptSupport: posts the accept for guid (the chat-share confirmation page for run type 128,
// the page of KSTX_REQUEST_ACCEPT otherwise). On 100 the session data and the page table are
// filled (only the urlInfo entries the answer holds are replaced). Returns RETCODE or
// kAcceptNoAnswer.
int AcceptSupport(const QString& guid, int runType, const ChatLoginValues& login,
                  QMap<QString, QString>& pageTable, const FormPoster& post, ChatSessionData* session);

// Where the chat program is reached: the accept's relay, or with networkType not 0 the test
// relay host with the accept's relay IP and port 1883 (the accept's relay address when no test
// host is configured, with a log line).
struct RelayEndpoint {
  QString addr;
  QString ip;
  int port = 0;
};
RelayEndpoint ChatRelay(const ChatSessionData& session, int networkType, const QString& testRelayHost);

// The request details handed to the chat program (from the waiting list, or fetched).
struct SupportRequestInfo {
  QString clientName, clientTel, clientEmail, requestDt, requestContent;
  int supportType = 0;
};

// The chat program's argument text: "Key=Value" entries joined by ';' in this order: ClientType,
// ServerMode, NetworkType, ProductType, LocalNetData, RunType, ReportViewFlag, then ChatData
// (the private file with the chat data) when given.
QString BuildChatArguments(int runType, int networkType, int productType, const QString& localNetData,
                           int reportViewFlag, const QString& chatDataFile = {});

// One chat launch.
struct ChatLaunchRequest {
  QString chatGuid;                    // empty: the current room ID
  int runType = kChatFromList;
  std::optional<SupportRequestInfo> requestInfo;  // given by the waiting list
  QString requestDetailsPage;          // else fetched from here ...
  QString requestGuid;                 // ... for this request
  QString localNetData;                // the console's shared-network endpoint name
};

// Where the launch finds the chat program and puts its chat data; empty means the program
// folder and the user's own temporary folder of platform/Paths.h.
struct ChatLaunchPlaces {
  QString programFolder;
  QString tempFolder;
  int networkType = 0;                 // info.ini [General] networkType
  QString testRelayHost;               // the relay host of the test network
};

// Fills networkType and testRelayHost from info.ini [General] "networkType" (default 0) and
// "TestRelayHost" (the relay host of the service's test network; default none).
void ReadChatNetworkSettings(const QString& infoIniPath, ChatLaunchPlaces* places);

// The chat program's file name in the program folder.
QString ChatProgramName();

// The chat data as "Key=Value" lines (UTF-8). Line breaks inside values become spaces, so a
// value from the service can never add an entry of its own.
QString BuildChatData(const ChatLaunchRequest& request, const ChatLoginValues& login,
                      const QMap<QString, QString>& pageTable, const ChatSessionData& session,
                      const RelayEndpoint& relay, const std::optional<SupportRequestInfo>& details,
                      const QString& chatGuid);

enum class ChatLaunchStatus {
  Started,
  NoProgramFolder,
  ProgramMissing,     // checked before the accept: nothing was accepted
  NotAccepted,        // the accept answered other than 100 (retCode), or nothing (-3)
  NoChatData,         // the chat data file could not be written
  StartFailed,        // the program did not start; its chat data is removed again
};

struct ChatLaunchResult {
  ChatLaunchStatus status = ChatLaunchStatus::NoProgramFolder;
  int retCode = kAcceptNoAnswer;
  QString arguments;
  QString chatDataFile;
  qint64 pid = 0;

  bool Started() const { return status == ChatLaunchStatus::Started; }
  bool ShouldShowServiceError() const { return status == ChatLaunchStatus::NotAccepted; }
};

// RunChatForApp: accepts the chat, writes its chat data, starts the chat program with the
// argument text. Started only when the accept answered 100 and the program started.
ChatLaunchResult RunChatForApp(const ChatLaunchRequest& request, const ChatLoginValues& login,
                               QMap<QString, QString>& pageTable, const FormPoster& post,
                               const ChatLaunchPlaces& places = {}, ChatSessionData* session = nullptr);

}  // namespace hv::session
