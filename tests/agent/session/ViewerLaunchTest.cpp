/*
 * Tests how the agent starts the viewer. The parameter text is built from login values and a
 * launch request and compared with hand-written strings, and the viewer GUID and the session
 * request are checked. The parameter file must be private UTF-16LE that is never written through
 * existing files or links. RunViewer checks the program, asks the injected requester for a
 * session, writes the parameter file into the temp folder, then starts the program with one
 * argument naming that file. Each failure status tells which of these steps stopped the launch,
 * and a failed start leaves no file behind.
 */
#include "agent/session/ViewerLaunch.h"
#include "tests/agent/session/LaunchTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace hv::session;

namespace {

// A fixed GUID lets the expected texts spell it out.
const QString kGuid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
// The session answer is appended verbatim after all other parameters.
const QString kAnswer = QStringLiteral("<RETCODE>100</RETCODE><ROOM_ID>room-42</ROOM_ID><CONN_NO>123</CONN_NO>");

// Every value here appears in the hand-written expected texts, so changing one means changing them
// as well.
ViewerLoginValues Login() {
  ViewerLoginValues v;
  v.agentHandle = 4711;
  v.urls = {{QStringLiteral("URL_SESSIONCHECK"), QStringLiteral("https://svc/check")},
            {QStringLiteral("URL_SHORTMSG"), QStringLiteral("https://svc/short")},
            {QStringLiteral("URL_FAVORITE"), QStringLiteral("https://svc/fav")},
            {QStringLiteral("URL_SUPPORT_LOG_SAVE"), QStringLiteral("https://svc/log")},
            {QStringLiteral("URL_GUIDEIMG"), QStringLiteral("https://svc/gi")},
            {QStringLiteral("URL_GUIDETHUMB_DOWN"), QStringLiteral("https://svc/gtd")},
            {QStringLiteral("URL_GUIDEIMG_DOWN"), QStringLiteral("https://svc/gid")},
            {QStringLiteral("URL_USERCHAT"), QStringLiteral("https://svc/uc")},
            {QStringLiteral("URL_USERWAIT"), QStringLiteral("https://svc/uw")},
            {QStringLiteral("URL_REPORT"), QStringLiteral("https://svc/rep")}};
  v.password = QStringLiteral("pa ss+word");
  v.developerLog = true;
  v.report = 1;
  v.camReport = 1;
  v.configFunction = 0x801;  // network recording on; 0x20 not yet set in this copy
  v.configAgent = 5;
  v.supportTypes = 0x4B;
  v.encurid = QStringLiteral("ENC123");
  v.userId = QStringLiteral("agent1");
  v.userName = QStringLiteral("Kim Agent");
  v.wcid = QStringLiteral("WC-7");
  v.sessionAddr = QStringLiteral("ss.example");
  v.sessionIp = QStringLiteral("10.0.0.5");
  v.sessionPort = 7002;
  v.xViewerWaitPage = QStringLiteral("https://svc/xwait");
  v.zViewerWaitPage = QStringLiteral("https://svc/zwait");
  return v;
}

// Written out by hand from the element tables, not from the code.
const QString kCommonBlock = QStringLiteral(
    "<PRODUCTKEY>0</PRODUCTKEY><ENCURID>ENC123</ENCURID><URL_USERCHAT>https://svc/uc</URL_USERCHAT>"
    "<URL_USERMCHAT></URL_USERMCHAT><USR_ID>agent1</USR_ID><USR_NAME>Kim Agent</USR_NAME>"
    "<URL_VIEWFAVORITE></URL_VIEWFAVORITE><URL_VIEWFILEBOX></URL_VIEWFILEBOX><WCID>WC-7</WCID>"
    "<URL_SALES_CONNECT></URL_SALES_CONNECT><URL_SALES_CANCEL></URL_SALES_CANCEL><URL_CLOSECHAT></URL_CLOSECHAT>"
    "<URL_CLOSECHAT4SESSION></URL_CLOSECHAT4SESSION><URL_SUPPORT_ROUNDSHARE></URL_SUPPORT_ROUNDSHARE>"
    "<URL_SUPPORT_ROUNDSHARE_CONFIRM></URL_SUPPORT_ROUNDSHARE_CONFIRM>"
    "<URL_SUPPORT_ROUNDSHARE_LIST></URL_SUPPORT_ROUNDSHARE_LIST><URL_SESSIONTRANSFER></URL_SESSIONTRANSFER>"
    "<URL_SESSIONTRANSFER_CONFIRM></URL_SESSIONTRANSFER_CONFIRM><URL_SESSIONTRANSFER_LIST></URL_SESSIONTRANSFER_LIST>"
    "<SESSIONADDR>ss.example</SESSIONADDR><SESSIONIP>10.0.0.5</SESSIONIP><SESSIONPORT>7002</SESSIONPORT>"
    "<URL_USEWAIT>https://svc/uw</URL_USEWAIT><URL_WHITEBOARDINIT></URL_WHITEBOARDINIT>"
    "<CONFIG_AFUNCTION>2081</CONFIG_AFUNCTION><CONFIG_AGENT>5</CONFIG_AGENT><ENABLESUPPORTTYPE>75</ENABLESUPPORTTYPE>"
    "<URL_REPORT>https://svc/rep</URL_REPORT><URL_REPORT_SAVE></URL_REPORT_SAVE>"
    "<URL_MEDIA_VIEWER_DOWN></URL_MEDIA_VIEWER_DOWN><RESERVATION_ID></RESERVATION_ID>");

// A missing or unreadable file reads as empty.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using launchtest::WriteScript;

// lstat reports a link's own mode, not its target's; only the permission bits are kept, and -1
// means the path could not be examined.
int ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

TEST(ViewerParameters, WaitingListLaunchMatchesTheHandWrittenText) {
  ViewerLaunchRequest r;
  r.mobileKey = QStringLiteral("010-1234-5678");
  r.runType = kRunWaitingRequest;
  r.supportRequestId = QStringLiteral("SR9");
  r.month = QStringLiteral("05");
  r.day = QStringLiteral("17");
  r.hour = QStringLiteral("09");
  r.minute = QStringLiteral("30");
  r.scFlag = 2;
  // Trace: kRunWaitingRequest is written as 4096, the login's 0x801 gains the 0x20 bit to give
  // 0x821 = 2081 in CONFIG_AFUNCTION, supportTypes 0x4B is written as 75, and the space-tab-tab
  // runs between groups of elements must match exactly.
  const QString expected =
      QStringLiteral(
          "<AGENT_HANDLE>4711</AGENT_HANDLE><URL_SESSIONCHECK>https://svc/check</URL_SESSIONCHECK>"
          "<RUNTYPE>4096</RUNTYPE><URL_SHORT_PC_MSG>https://svc/short</URL_SHORT_PC_MSG><STANDBYMODE>0</STANDBYMODE> \t\t"
          "<USR_PASS>pa ss+word</USR_PASS><LOG_LEVEL>1</LOG_LEVEL><MOBILE_KEY>010-1234-5678</MOBILE_KEY>"
          "<MOBILE>1</MOBILE> \t\t"
          "<VIEWER_GUID>{11111111-2222-3333-4444-555555555555}</VIEWER_GUID><REMOTEUSB>0</REMOTEUSB>"
          "<REPORT>1</REPORT><CAM_REPORT>1</CAM_REPORT> \t\t"
          "<MONTH>05</MONTH><DAY>17</DAY><HOUR>09</HOUR><MIN>30</MIN>"
          "<VIEWER_WAIT_PAGE>https://svc/xwait</VIEWER_WAIT_PAGE><VIEWER_ZWAIT_PAGE>https://svc/zwait</VIEWER_ZWAIT_PAGE>"
          "<NETWORK_RECORD>1</NETWORK_RECORD><URL_FAVORITE>https://svc/fav</URL_FAVORITE><SC_FLAG>2</SC_FLAG>"
          "<URL_SUPPORT_LOG_SAVE>https://svc/log</URL_SUPPORT_LOG_SAVE><URL_GUIDEIMG>https://svc/gi</URL_GUIDEIMG>"
          "<URL_GUIDETHUMB_DOWN>https://svc/gtd</URL_GUIDETHUMB_DOWN><URL_GUIDEIMG_DOWN>https://svc/gid</URL_GUIDEIMG_DOWN>") +
      kCommonBlock + kAnswer;
  EXPECT_EQ(BuildViewerParameters(Login(), r, kGuid, kAnswer), expected);
}

TEST(ViewerParameters, ChatLaunchSendsNoReportSwitchesAndNothingElseChanges) {
  ViewerLoginValues login = Login();
  login.agentHandle = 0;  // no main window yet
  login.developerLog = false;
  ViewerLaunchRequest r;
  r.runType = kRunFromChat;
  r.roomId = QStringLiteral("room-7");
  r.remoteUsb = 1;
  const QString guid = QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
  // The chat launch, RUNTYPE 64, writes REPORT and CAM_REPORT as 0 although the login has both at
  // 1, and LOG_LEVEL follows developerLog, here 0. Empty request fields such as the mobile key and
  // the time still give empty elements rather than missing ones.
  const QString expected =
      QStringLiteral(
          "<AGENT_HANDLE>0</AGENT_HANDLE><URL_SESSIONCHECK>https://svc/check</URL_SESSIONCHECK>"
          "<RUNTYPE>64</RUNTYPE><URL_SHORT_PC_MSG>https://svc/short</URL_SHORT_PC_MSG><STANDBYMODE>0</STANDBYMODE> \t\t"
          "<USR_PASS>pa ss+word</USR_PASS><LOG_LEVEL>0</LOG_LEVEL><MOBILE_KEY></MOBILE_KEY><MOBILE>1</MOBILE> \t\t"
          "<VIEWER_GUID>{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}</VIEWER_GUID><REMOTEUSB>1</REMOTEUSB>"
          "<REPORT>0</REPORT><CAM_REPORT>0</CAM_REPORT> \t\t"
          "<MONTH></MONTH><DAY></DAY><HOUR></HOUR><MIN></MIN>"
          "<VIEWER_WAIT_PAGE>https://svc/xwait</VIEWER_WAIT_PAGE><VIEWER_ZWAIT_PAGE>https://svc/zwait</VIEWER_ZWAIT_PAGE>"
          "<NETWORK_RECORD>1</NETWORK_RECORD><URL_FAVORITE>https://svc/fav</URL_FAVORITE><SC_FLAG>0</SC_FLAG>"
          "<URL_SUPPORT_LOG_SAVE>https://svc/log</URL_SUPPORT_LOG_SAVE><URL_GUIDEIMG>https://svc/gi</URL_GUIDEIMG>"
          "<URL_GUIDETHUMB_DOWN>https://svc/gtd</URL_GUIDETHUMB_DOWN><URL_GUIDEIMG_DOWN>https://svc/gid</URL_GUIDEIMG_DOWN>") +
      kCommonBlock + kAnswer;
  EXPECT_EQ(BuildViewerParameters(login, r, guid, kAnswer), expected);

  // Every other run type keeps the login answer's switches.
  for (int type : {0, 4, 8, 0x100, 0x200, 0x400, 0x1000}) {
    // Each of these run types is written as given and keeps both switches at 1.
    r.runType = type;
    const QString block = BuildViewerBlock(login, r, guid);
    EXPECT_TRUE(block.contains(QStringLiteral("<REPORT>1</REPORT><CAM_REPORT>1</CAM_REPORT> \t\t"))) << type;
    EXPECT_TRUE(block.contains(QStringLiteral("<RUNTYPE>%1</RUNTYPE>").arg(type))) << type;
  }
}

TEST(ViewerParameters, CommonBlockTakesTheChatOverrideAndNeverDropsTheFunctionBit) {
  ViewerLoginValues login = Login();
  login.configFunction = 0;
  login.wcid.clear();
  // configFunction 0 still yields 32, the 0x20 bit alone, and an empty WCID still writes an empty
  // element.
  const QString block = BuildCommonBlock(login, QStringLiteral("https://chat/override"));
  EXPECT_TRUE(block.contains(QStringLiteral("<URL_USERCHAT>https://chat/override</URL_USERCHAT>")));
  EXPECT_TRUE(block.contains(QStringLiteral("<CONFIG_AFUNCTION>32</CONFIG_AFUNCTION>")));
  EXPECT_TRUE(block.contains(QStringLiteral("<WCID></WCID>")));
}

TEST(ViewerGuid, IsBracedUpperCaseHexOf38CharactersAndFreshEachTime) {
  static const QRegularExpression form(
      QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
  const QString a = NewViewerGuid();
  const QString b = NewViewerGuid();
  // 38 is 32 hex digits, 4 dashes and 2 braces.
  EXPECT_EQ(a.size(), 38);
  EXPECT_TRUE(form.match(a).hasMatch()) << qPrintable(a);
  EXPECT_TRUE(form.match(b).hasMatch()) << qPrintable(b);
  EXPECT_NE(a, b);
}

TEST(SessionRequestOfALaunch, MobileKeyLosesItsDashesOnlyInTheRequestAndRoomDecidesNewRoom) {
  ViewerLaunchRequest r;
  r.mobileKey = QStringLiteral("010-1234-5678");
  r.crm.ticketId = QStringLiteral("T-1");
  // With no room the request asks for a new room; the dashes are removed only in the session
  // request body, while the viewer block keeps the key as typed.
  SessionRequest in = MakeSessionRequest(r, kGuid);
  EXPECT_TRUE(hv::SessionRequestBody(in, {}, {}).contains(QStringLiteral("&mobile_no=01012345678&")));
  EXPECT_TRUE(in.newRoom);
  EXPECT_TRUE(in.roomId.isEmpty());
  EXPECT_EQ(in.crm.ticketId, QStringLiteral("T-1"));
  EXPECT_TRUE(BuildViewerBlock(Login(), r, kGuid).contains(QStringLiteral("<MOBILE_KEY>010-1234-5678</MOBILE_KEY>")));

  // Giving a room turns newRoom off and passes the room through.
  r.roomId = QStringLiteral("room-3");
  in = MakeSessionRequest(r, kGuid);
  EXPECT_FALSE(in.newRoom);
  EXPECT_EQ(in.roomId, QStringLiteral("room-3"));
}

// ---------------------------------------------------------------------------------------------
// The parameter file

TEST(ParameterFile, IsUtf16LeWithOneZeroUnitPrivateAndInTheGivenFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString text = QStringLiteral("<A>\u00e9\u4e2d</A> \t\t");
  const QString path = MakeToFile(text, dir.path());
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
  // The name is R, eight upper-case hex digits and .tmp.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^R[0-9A-F]{8}\\.tmp$")).match(QFileInfo(path).fileName()).hasMatch());
  // Twelve UTF-16LE units of the text (24 bytes) plus one zero unit make 26 bytes.
  const QByteArray expected("<\0A\0>\0\xe9\0\x2d\x4e<\0/\0A\0>\0 \0\t\0\t\0\0\0", 26);
  EXPECT_EQ(ReadAll(path), expected);
  // Mode 0600 lets only the owner read the parameters, which include the password.
  EXPECT_EQ(ModeOf(path), 0600);

  // Each launch gets a file of its own.
  const QString second = MakeToFile(text, dir.path());
  EXPECT_NE(second, path);
  // Empty text still gets its single zero unit.
  EXPECT_EQ(ParameterFileBytes(QString()), QByteArray("\0\0", 2));
}

TEST(ParameterFile, NeverFollowsOrOverwritesWhatIsAlreadyThere) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString existing = dir.filePath(QStringLiteral("Rtaken.tmp"));
  // The setup holds a plain existing file, a link to an existing file and a link to a name that
  // does not exist; each must be refused without touching what it names.
  ASSERT_TRUE(WriteScript(existing, "someone else's", 0644));
  const QString target = dir.filePath(QStringLiteral("target"));
  ASSERT_TRUE(WriteScript(target, "keep", 0644));
  const QString link = dir.filePath(QStringLiteral("Rlink.tmp"));
  ASSERT_TRUE(QFile::link(target, link));
  const QString dangling = dir.filePath(QStringLiteral("Rdangling.tmp"));
  const QString nowhere = dir.filePath(QStringLiteral("created-through-link"));
  ASSERT_TRUE(QFile::link(nowhere, dangling));

  QString why;
  EXPECT_FALSE(WriteParameterFile(existing, QStringLiteral("<USR_PASS>x</USR_PASS>"), &why));
  EXPECT_FALSE(why.isEmpty());
  // Both the content and the mode of the existing file are unchanged.
  EXPECT_EQ(ReadAll(existing), QByteArray("someone else's"));
  EXPECT_EQ(ModeOf(existing), 0644);
  EXPECT_FALSE(WriteParameterFile(link, QStringLiteral("<USR_PASS>x</USR_PASS>")));
  EXPECT_EQ(ReadAll(target), QByteArray("keep"));
  EXPECT_FALSE(WriteParameterFile(dangling, QStringLiteral("<USR_PASS>x</USR_PASS>")));
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(QFileInfo::exists(nowhere));
}

TEST(ParameterFile, NoFolderMeansNoFileName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A missing folder and a path that is a plain file both give an empty name.
  EXPECT_TRUE(MakeToFile(QStringLiteral("x"), dir.filePath(QStringLiteral("missing"))).isEmpty());
  const QString plain = dir.filePath(QStringLiteral("plain"));
  ASSERT_TRUE(WriteScript(plain, "x", 0600));
  EXPECT_TRUE(MakeToFile(QStringLiteral("x"), plain).isEmpty());

  // A folder that exists but where no file can be made (the file's path is too long): no name.
  QString deep = dir.path();
  while (deep.size() < 4060) deep += QLatin1Char('/') + QString(qMin(200, 4089 - int(deep.size()) - 1), QLatin1Char('d'));
  // The loop above stops once the path reaches 4060 characters, never passes 4089, and adds no
  // segment longer than 200 characters.
  ASSERT_TRUE(QDir().mkpath(deep)) << deep.size();
  ASSERT_TRUE(QFileInfo(deep).isDir());
  EXPECT_TRUE(MakeToFile(QStringLiteral("x"), deep).isEmpty());
  // No partial file is left in the deep folder.
  EXPECT_TRUE(QDir(deep).entryList(QDir::Files).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The launch

class ViewerLaunch : public ::testing::Test {
 protected:
  // The program and temp folders live inside the test's own temporary directory and go away with
  // it.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_places.programFolder = m_dir.filePath(QStringLiteral("program"));
    m_places.tempFolder = m_dir.filePath(QStringLiteral("temp"));
    ASSERT_TRUE(QDir().mkpath(m_places.programFolder));
    ASSERT_TRUE(QDir().mkpath(m_places.tempFolder));
  }
  QString Program() const { return QDir(m_places.programFolder).filePath(ViewerProgramName()); }
  // QDir::System also lists broken links and special files, so a leftover of any kind counts.
  QStringList TempFiles() const { return QDir(m_places.tempFolder).entryList(QDir::Files | QDir::System); }
  // A fake session service that records every request it receives and returns the given answer
  // text and code.
  SessionRequester Answer(const QString& answer, int code) {
    return [this, answer, code](const SessionRequest& in) {
      m_requests.append(in);
      return SessionRequestOutcome{answer, code};
    };
  }

  QTemporaryDir m_dir;
  ViewerLaunchPlaces m_places;
  QList<SessionRequest> m_requests;
};

TEST_F(ViewerLaunch, MissingOrNonExecutableProgramAsksForNoSession) {
  // {} is a default launch request; with no program file at all the status is ProgramMissing.
  ViewerLaunchResult r = RunViewer({}, Login(), Answer(kAnswer, 100), m_places);
  EXPECT_EQ(r.status, ViewerLaunchStatus::ProgramMissing);
  // Mode 0644 is not executable, which also counts as missing.
  ASSERT_TRUE(WriteScript(Program(), "#!/bin/sh\nexit 0\n", 0644));
  r = RunViewer({}, Login(), Answer(kAnswer, 100), m_places);
  EXPECT_EQ(r.status, ViewerLaunchStatus::ProgramMissing);
  // Neither case reached the session request or wrote a parameter file.
  EXPECT_TRUE(m_requests.isEmpty());
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(ViewerLaunch, AnEmptyAnswerStartsNothingAndTellsWhetherToShowTheServiceError) {
  ASSERT_TRUE(WriteScript(Program(), "#!/bin/sh\nexit 0\n"));
  // The error is shown for codes 113 and 0 when no ticket is set; code 100 or any ticket
  // suppresses it.
  struct Case { int code; QString ticket; bool show; } cases[] = {
      {113, {}, true}, {0, {}, true}, {100, {}, false}, {113, QStringLiteral("T-9"), false}};
  for (const Case& c : cases) {
    ViewerLaunchRequest req;
    req.crmTicket = c.ticket;
    const ViewerLaunchResult r = RunViewer(req, Login(), Answer(QString(), c.code), m_places);
    EXPECT_EQ(r.status, ViewerLaunchStatus::NoSessionAnswer) << c.code;
    EXPECT_EQ(r.ShouldShowServiceError(), c.show) << c.code << qPrintable(c.ticket);
  }
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(ViewerLaunch, AProgramThatDoesNotStartLeavesNoParameterFile) {
  // A file that begins like an ELF binary but is not one cannot be started; the session request
  // was still made, and no parameter file remains afterwards.
  ASSERT_TRUE(WriteScript(Program(), QByteArray("\x7f" "ELF not really", 15)));
  const ViewerLaunchResult r = RunViewer({}, Login(), Answer(kAnswer, 100), m_places);
  EXPECT_EQ(r.status, ViewerLaunchStatus::StartFailed);
  EXPECT_EQ(m_requests.size(), 1);
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(ViewerLaunch, AnUnwritableTempFolderIsAFailureNotAStartOnAnEmptyFile) {
  ASSERT_TRUE(WriteScript(Program(), "#!/bin/sh\nexit 0\n"));
  // The temp folder does not exist, so no parameter file can be written and no process is started.
  m_places.tempFolder = m_dir.filePath(QStringLiteral("gone"));
  const ViewerLaunchResult r = RunViewer({}, Login(), Answer(kAnswer, 100), m_places);
  EXPECT_EQ(r.status, ViewerLaunchStatus::NoParameterFile);
  EXPECT_EQ(r.pid, 0);
}

// The test viewer stands in for HVViewer under the launch's own name; it records what it read.
TEST_F(ViewerLaunch, StartsTheViewerWithOneArgumentNamingItsPrivateFile) {
  // HV_TEST_VIEWER names the test viewer binary; a wrapper written in place of the program records
  // its arguments and the viewer's events.
  const QString peer = QStringLiteral(HV_TEST_VIEWER);
  ASSERT_TRUE(QFileInfo(peer).isExecutable()) << qPrintable(peer);
  ASSERT_TRUE(launchtest::UsePrivateRuntime(QDir(m_dir.path())));
  const QString args = m_dir.filePath(QStringLiteral("args"));
  const QString record = m_dir.filePath(QStringLiteral("record.jsonl"));
  const QString script = m_dir.filePath(QStringLiteral("script"));
  ASSERT_TRUE(WriteScript(script, "quit\n", 0600));
  ASSERT_TRUE(launchtest::WritePeerWrapper(
      Program(), args, peer, record,
      QStringLiteral("--hv-script '%1' --hv-announce none --hv-console-wait 0 --hv-lifetime 20").arg(script)));

  ViewerLaunchRequest req;
  req.roomId = QStringLiteral("room-42");
  req.runType = kRunReconnect;
  req.mobileKey = QStringLiteral("010-99");
  // kRunReconnect is written as RUNTYPE 1024, as the record check below confirms.
  const ViewerLaunchResult r = RunViewer(req, Login(), Answer(kAnswer, 100), m_places);
  ASSERT_EQ(r.status, ViewerLaunchStatus::Started);
  EXPECT_GT(r.pid, 0);
  ASSERT_EQ(m_requests.size(), 1);
  EXPECT_EQ(m_requests[0].viewerGuid, r.viewerGuid);  // made here, the same for request and viewer
  EXPECT_EQ(m_requests[0].roomId, QStringLiteral("room-42"));
  // The request body carries the mobile key without dashes, while the parameters keep "010-99".
  EXPECT_TRUE(hv::SessionRequestBody(m_requests[0], {}, {}).contains(QStringLiteral("&mobile_no=01099&")));
  EXPECT_EQ(QFileInfo(r.parameterFile).absolutePath(), QFileInfo(m_places.tempFolder).absoluteFilePath());
  EXPECT_EQ(ModeOf(r.parameterFile), 0600);
  const QByteArray bytes = ReadAll(r.parameterFile);
  EXPECT_EQ(bytes.right(2), QByteArray("\0\0", 2));
  // The file holds exactly the parameter text built from the same inputs and GUID.
  EXPECT_EQ(bytes, ParameterFileBytes(BuildViewerParameters(Login(), req, r.viewerGuid, kAnswer)));

  QJsonObject start;
  QElapsedTimer clock;
  clock.start();
  // Polls the record for its first line every 50 ms for up to 15 s, since the viewer writes it on
  // its own schedule.
  while (start.isEmpty() && clock.elapsed() < 15000) {
    const QByteArray first = ReadAll(record).split('\n').value(0);
    if (!first.isEmpty()) start = QJsonDocument::fromJson(first).object();
    if (start.isEmpty()) QThread::msleep(50);
  }
  ASSERT_FALSE(start.isEmpty()) << "the viewer wrote no record";
  EXPECT_EQ(start[QStringLiteral("event")].toString(), QStringLiteral("start"));
  EXPECT_EQ(start[QStringLiteral("room")].toString(), QStringLiteral("room-42"));
  EXPECT_EQ(start[QStringLiteral("guid")].toString(), r.viewerGuid);
  EXPECT_EQ(start[QStringLiteral("params")][QStringLiteral("RUNTYPE")].toString(), QStringLiteral("1024"));
  EXPECT_EQ(start[QStringLiteral("params")][QStringLiteral("MOBILE_KEY")].toString(), QStringLiteral("010-99"));
  // The args file must hold the text 1, then the single argument -FILEDATA;path; with the
  // parameter file's path.
  EXPECT_EQ(ReadAll(args), (QStringLiteral("1\n-FILEDATA;%1;\n").arg(r.parameterFile)).toUtf8());
}
