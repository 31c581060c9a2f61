// Writes the seed corpora of the fuzz targets with the project's own writers, so the seeds are
// the bytes the programs really exchange. The corpora are checked in; run this again after a
// change to one of the formats:
//
//   cmake --build build --target hv_fuzz_corpus
//   build/tests/bin/hv_fuzz_corpus tests/fuzz/corpus
//
// Each folder is emptied and written again; the file names say what each seed is.
#include "agent/crm/CrmFrame.h"
#include "agent/channel/PacketBuffer.h"
#include "agent/channel/SessionProtocol.h"
#include "common/IniFile.h"
#include "common/SettingsTree.h"
#include "platform/BusFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>

namespace {

using namespace hv::sserver;

// The session identity the SessionServer fuzz target signs in with: routed frames name it.
const QString kIdentity = QStringLiteral("ENC123");

// The folder the current corpus writer fills. StartFolder sets it and Put reads it, so each writer
// must run only after StartFolder has pointed this at its own folder.
QDir g_out;
// Files written over the whole run, across every folder; main prints the total at the end.
int g_written = 0;

// Deletes the named folder with everything in it, creates it again empty and makes it the target
// of Put. Because the old folder is removed first, seeds that a writer no longer produces do not
// stay behind. A failed removal or creation returns false with g_out unchanged.
bool StartFolder(const QDir& root, const QString& name) {
  QDir dir(root.filePath(name));
  if (dir.exists() && !dir.removeRecursively()) return false;
  if (!QDir().mkpath(dir.path())) return false;
  g_out = dir;
  return true;
}

// Writes one seed into the current folder, replacing any file of that name. A failed open or a
// short write stops the whole program with status 1, so a run never ends with a silently
// incomplete corpus. An empty array is written as an empty file.
void Put(const QString& name, const QByteArray& bytes) {
  QFile f(g_out.filePath(name));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    std::exit(1);
  }
  ++g_written;
}

// ---------------------------------------------------------------------------------------------
// SessionServer frames, as they arrive on the socket (length word, masked payload).

QByteArray Int32(int32_t v) {
  // All four bytes are overwritten below, so the uninitialised buffer is never exposed. Int32(-5)
  // gives FB FF FF FF.
  QByteArray b(4, Qt::Uninitialized);
  qToLittleEndian<int32_t>(v, b.data());
  return b;
}

// A field of a pushed command: an int32 or a UTF-16 text.
struct Field {
  // Implicit conversions let a brace list mix numbers and texts: {"room1", "report.txt"} gives two
  // texts, and {"req1", "room1", 2} gives two texts followed by one int.
  Field(int v) : isInt(true), value(v) {}  // NOLINT: a table of mixed fields reads best bare
  // Leaves isInt false, so WriteFields sends this field through WriteUtf16.
  Field(const char* t) : text(QString::fromUtf8(t)) {}  // NOLINT
  bool isInt = false;
  int32_t value = 0;
  QString text;
};

// Fields are written in list order, with no count or separator between them. An empty list writes
// nothing, which gives the bare sub-command frames.
void WriteFields(PacketBuffer& b, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    if (f.isInt)
      b.WriteInt(f.value);
    else
      b.WriteUtf16(f.text);
  }
}

// 30300 / 30403: routed to one agent.
QByteArray Routed(int32_t top, int32_t sub, std::initializer_list<Field> fields, const QString& target = kIdentity,
                  const char* banner = kComBanner) {
  // Layout: top command, banner, a zero word, target, three empty ANSI texts, sub-command, then
  // the fields. The target defaults to kIdentity, the identity the fuzz target signs in with;
  // passing another target or banner builds the mismatched seeds written further down.
  PacketBuffer b;
  b.WriteInt(top);
  b.WriteAnsi(QString::fromLatin1(banner));
  b.WriteInt(0);
  b.WriteAnsi(target);
  for (int i = 0; i < 3; ++i) b.WriteAnsi(QString());
  b.WriteInt(sub);
  WriteFields(b, fields);
  return b.Bytes();
}

// 30401 / 30405 / 30406 / 30409: announced to every agent.
QByteArray Broadcast(int32_t top, int32_t sub, std::initializer_list<Field> fields) {
  // Same layout as Routed, except that the target slot is one more empty text (four in all) and
  // the banner is always kComBanner.
  PacketBuffer b;
  b.WriteInt(top);
  b.WriteAnsi(QString::fromLatin1(kComBanner));
  b.WriteInt(0);
  for (int i = 0; i < 4; ++i) b.WriteAnsi(QString());
  b.WriteInt(sub);
  WriteFields(b, fields);
  return b.Bytes();
}

// The zero word of the routed frames is replaced here by kResultOk. It is followed by four texts,
// the first of which equals kIdentity.
QByteArray LoginAnswer(int32_t top) {
  PacketBuffer b;
  b.WriteInt(top);
  b.WriteAnsi(QString::fromLatin1(kComBanner));
  b.WriteInt(kResultOk);
  for (const char* t : {"ENC123", "agent1", "G", "C"}) b.WriteAnsi(QString::fromLatin1(t));
  return b.Bytes();
}

// An empty text stands where the other frames carry the banner. After the identity and "viewerKey"
// come two empty texts, then status, current and total as int32 words.
QByteArray Progress(int32_t status, int32_t current, int32_t total) {
  PacketBuffer b;
  b.WriteInt(kCmdCustomerProgress);
  b.WriteAnsi(QString());
  b.WriteInt(0);
  b.WriteAnsi(kIdentity);
  b.WriteAnsi(QStringLiteral("viewerKey"));
  b.WriteAnsi(QString());
  b.WriteAnsi(QString());
  b.WriteInt(status);
  b.WriteInt(current);
  b.WriteInt(total);
  return b.Bytes();
}

// Bare little-endian words with no banner or texts. Only({12345, 1, 2}) gives 12 bytes.
QByteArray Only(std::initializer_list<int32_t> words) {
  QByteArray b;
  for (int32_t w : words) b += Int32(w);
  return b;
}

// Every framed seed gets the .bin suffix. Seeds whose length word must be malformed skip this and
// call Put directly.
void PutFrame(const QString& name, const QByteArray& payload) { Put(name + QStringLiteral(".bin"), EncodeFrame(payload)); }

// Covers the service's answers, every routed and broadcast sub-command, the console's own outgoing
// frames, and then framing edges.
void SessionServerCorpus() {
  // What the service sends.
  PutFrame(QStringLiteral("30100_login_answer"), LoginAnswer(kCmdLogin));
  // The same answer body under the other login command.
  PutFrame(QStringLiteral("30101_login_other"), LoginAnswer(kCmdLoginOther));
  // The keep-alive answer uses the same builder as the console's own keep-alive further down.
  PutFrame(QStringLiteral("30200_keepalive_answer"), MakeKeepAlivePayload(123456));
  PutFrame(QStringLiteral("30305_routed_noop"), Only({kCmdRoutedNoop}));
  PutFrame(QStringLiteral("40201_network_login"), Only({kCmdNetworkLogin, kNetworkLoginServerType}));
  // Same command as the seed above, but with type 1 instead of kNetworkLoginServerType.
  PutFrame(QStringLiteral("40201_other_type"), Only({kCmdNetworkLogin, 1}));
  PutFrame(QStringLiteral("unknown_top_command"), Only({12345, 1, 2}));

  // One seed per status value. The last one pairs an unlisted status with negative counts.
  PutFrame(QStringLiteral("30304_status_1000"), Progress(1000, 0, 0));
  PutFrame(QStringLiteral("30304_status_1001_counts"), Progress(1001, 1234567, 7654321));
  PutFrame(QStringLiteral("30304_status_1006"), Progress(1006, 0, 0));
  PutFrame(QStringLiteral("30304_status_unknown"), Progress(4242, -1, -1));

  // 30300: routed, answered with an acknowledgement where the service waits for one.
  PutFrame(QStringLiteral("30300_303_agent_logout"), Routed(kCmdRouted, 303, {}));
  PutFrame(QStringLiteral("30300_304_status"), Routed(kCmdRouted, 304, {2}));
  // A negative status word where the seed above carries 2.
  PutFrame(QStringLiteral("30300_304_status_negative"), Routed(kCmdRouted, 304, {-7}));
  PutFrame(QStringLiteral("30300_305_support_started"), Routed(kCmdRouted, 305, {"cust1", "Kim", "room1"}));
  PutFrame(QStringLiteral("30300_306_reserve"), Routed(kCmdRouted, 306, {"cust1", "Kim", "room1"}));
  // Sub-command 999 appears in each family as the case that no decoder handles.
  PutFrame(QStringLiteral("30300_unknown_sub"), Routed(kCmdRouted, 999, {}));

  // 30403: routed to this agent, every sub-command the channel decodes.
  const std::initializer_list<Field> fullCustomer = {"cust1", "Kim", "room1", "", "s4", "s5", "s6", "s7", "s8", "s9"};
  PutFrame(QStringLiteral("30403_301_customer"), Routed(kCmdRoutedAgent, 301, fullCustomer));
  PutFrame(QStringLiteral("30403_307_customer_mobile"), Routed(kCmdRoutedAgent, 307, fullCustomer));
  PutFrame(QStringLiteral("30403_303_agent_logout"), Routed(kCmdRoutedAgent, 303, {}));
  PutFrame(QStringLiteral("30403_304_status"), Routed(kCmdRoutedAgent, 304, {1}));
  PutFrame(QStringLiteral("30403_305_support_started"), Routed(kCmdRoutedAgent, 305, {"cust1", "Kim", "room1"}));
  // One seed per sub-command with identical fields, and the sub number goes into the file name;
  // for example 310 gives 30403_310_chat.bin.
  for (int sub : {310, 312})
    PutFrame(QStringLiteral("30403_%1_chat").arg(sub), Routed(kCmdRoutedAgent, sub, {"cust1", "Kim", "room1", "{GUID}"}));
  for (int sub : {311, 320, 353, 363})
    PutFrame(QStringLiteral("30403_%1_chat_state").arg(sub), Routed(kCmdRoutedAgent, sub, {"cust1", "Kim", "room1"}));
  for (int sub : {313, 314, 315, 350, 351, 352, 360, 361, 362, 380, 381, 382})
    PutFrame(QStringLiteral("30403_%1_viewer").arg(sub), Routed(kCmdRoutedAgent, sub, {"cust1", "Kim", "room1", "{GUID}"}));
  PutFrame(QStringLiteral("30403_322_connect_info"),
           Routed(kCmdRoutedAgent, 322, {"cust1", "Kim", "room1", "Firefox", "", "Windows 10"}));
  for (int sub : {316, 318})
    PutFrame(QStringLiteral("30403_%1_share").arg(sub), Routed(kCmdRoutedAgent, sub, {"req1", "Lee", "room1", "{GUID}", 2}));
  PutFrame(QStringLiteral("30403_317_share"), Routed(kCmdRoutedAgent, 317, {"req1", "Lee", "room1"}));
  for (int sub : {319, 368})
    PutFrame(QStringLiteral("30403_%1_share_urid").arg(sub),
             Routed(kCmdRoutedAgent, sub, {"req1", "Lee", "room1", "UR1", "{GUID}", 2}));
  // A trailing text after the int field, beyond what the 316 and 318 seeds carry.
  PutFrame(QStringLiteral("30403_365_transfer"), Routed(kCmdRoutedAgent, 365, {"req1", "Lee", "room1", "{GUID}", 2, "extra"}));
  for (int sub : {366, 367})
    PutFrame(QStringLiteral("30403_%1_transfer").arg(sub), Routed(kCmdRoutedAgent, sub, {"req1", "Lee", "room1"}));
  PutFrame(QStringLiteral("30403_323_reservation"), Routed(kCmdRoutedAgent, 323, {"a", "b", "room1", "d"}));
  PutFrame(QStringLiteral("30403_325_download"), Routed(kCmdRoutedAgent, 325, {"room1", "report.txt"}));
  for (int sub : {330, 331, 332, 333})
    PutFrame(QStringLiteral("30403_%1_whiteboard").arg(sub), Routed(kCmdRoutedAgent, sub, {"cust1", "Kim", "room1"}));
  PutFrame(QStringLiteral("30403_371_reconnect"),
           Routed(kCmdRoutedAgent, 371, {"room1", "{GUID}", 4, "03", "14", "09", "30", "0101234"}));
  PutFrame(QStringLiteral("30403_404_reject"), Routed(kCmdRoutedAgent, 404, {"Kim", "{GUID}", " 3"}));
  PutFrame(QStringLiteral("30403_unknown_sub"), Routed(kCmdRoutedAgent, 999, {}));
  // A target other than kIdentity, so the frame is addressed to another agent.
  PutFrame(QStringLiteral("30403_other_agent"), Routed(kCmdRoutedAgent, 304, {1}, QStringLiteral("ENC999")));
  // kAgentBanner replaces kComBanner and the target stays correct, so the banner is the only
  // difference.
  PutFrame(QStringLiteral("30403_wrong_banner"), Routed(kCmdRoutedAgent, 304, {1}, kIdentity, kAgentBanner));

  // Broadcasts.
  for (int32_t top : {kCmdBroadcast, kCmdBroadcastAll, kCmdBroadcastOther}) {
    PutFrame(QStringLiteral("%1_301_customer").arg(top), Broadcast(top, 301, fullCustomer));
    PutFrame(QStringLiteral("%1_307_customer_mobile").arg(top), Broadcast(top, 307, fullCustomer));
    PutFrame(QStringLiteral("%1_305_support_started").arg(top), Broadcast(top, 305, {"cust1", "Kim", "room1"}));
    PutFrame(QStringLiteral("%1_323_reservation").arg(top), Broadcast(top, 323, {"a", "b", "room1", "d"}));
    PutFrame(QStringLiteral("%1_401_cancel").arg(top), Broadcast(top, 401, {"Kim", "{GUID}", "room1"}));
    PutFrame(QStringLiteral("%1_unknown_sub").arg(top), Broadcast(top, 999, {}));
  }
  PutFrame(QStringLiteral("30409_620_service_url"), Broadcast(kCmdServiceNotice, 620, {"https://service.example/url"}));
  PutFrame(QStringLiteral("30409_621_notice"),
           Broadcast(kCmdServiceNotice, 621, {"https://service.example/notice?agentNoticeId=1&language=en"}));
  PutFrame(QStringLiteral("30409_unknown_sub"), Broadcast(kCmdServiceNotice, 999, {}));

  // What the console itself writes (the same framing both ways).
  PutFrame(QStringLiteral("console_login"),
           MakeLoginPayload({kIdentity, QStringLiteral("agent1"), QStringLiteral("G"), QStringLiteral("C"),
                             QStringLiteral("https://service.example/Logout4Session.aspx")}));
  PutFrame(QStringLiteral("console_keepalive"), MakeKeepAlivePayload(5000));
  PutFrame(QStringLiteral("console_ack"), MakeAckPayload(kCmdAck, kResultOk));
  // An acknowledgement that carries an extra word and a data block, next to the bare one above.
  PutFrame(QStringLiteral("console_ack_data"), MakeAckPayload(kCmdAck, kResultOk, 7, QByteArrayLiteral("data")));

  // Edges: several frames in one read, lengths out of range, a cut frame, lying text counts.
  Put(QStringLiteral("stream_three_frames.bin"), EncodeFrame(LoginAnswer(kCmdLogin)) + EncodeFrame(MakeKeepAlivePayload(1)) +
                                                     EncodeFrame(Routed(kCmdRouted, 304, {3})));
  // Raw length words that EncodeFrame would never produce; each one is followed by eight filler
  // bytes so that the length word is not the only thing present.
  Put(QStringLiteral("edge_negative_length.bin"), Int32(-5) + QByteArray(8, '\xA7'));
  Put(QStringLiteral("edge_length_too_large.bin"), Int32(kMaxPayloadLength) + QByteArray(8, '\xA7'));
  // A lone length word with nothing after it.
  Put(QStringLiteral("edge_empty_payload.bin"), Int32(-4));
  // Only the first 40 bytes of a long frame, so the stream ends inside the frame's payload.
  Put(QStringLiteral("edge_cut_frame.bin"), EncodeFrame(Routed(kCmdRoutedAgent, 301, fullCustomer)).left(40));
  {
    PacketBuffer b;
    b.WriteInt(kCmdRoutedAgent);
    b.WriteAnsi(QString::fromLatin1(kComBanner));
    b.WriteInt(0);
    // A huge count stands where the target text begins, and the payload ends right after it.
    b.WriteInt(0x7FFFFFF0);  // a target whose count runs far past the end
    PutFrame(QStringLiteral("edge_text_count_past_end"), b.Bytes());
  }
  {
    QByteArray p = Routed(kCmdRoutedAgent, 325, {});
    // Appended where the fields of sub-command 325 would start.
    p += Int32(-2);  // a negative text count
    PutFrame(QStringLiteral("edge_text_count_negative"), p);
  }
  {
    QByteArray p = Routed(kCmdRoutedAgent, 325, {});
    // Three bytes cannot hold whole UTF-16 code units, which need an even byte count.
    p += Int32(3) + QByteArrayLiteral("abc");  // an odd count of UTF-16 bytes
    PutFrame(QStringLiteral("edge_utf16_odd_count"), p);
  }
}

// ---------------------------------------------------------------------------------------------
// Message-bus frames.

QByteArray U32(uint32_t v) {
  // Unsigned twin of Int32, used to overwrite a length field in place.
  QByteArray b(4, Qt::Uninitialized);
  qToLittleEndian<uint32_t>(v, b.data());
  return b;
}

// Valid frames of every kind, a stream of several, then frames damaged after encoding.
void BusCorpus() {
  using hv::BusKind;
  Put(QStringLiteral("copydata.bin"), hv::EncodeCopyData(1, 0x101, 0x202, 0x4B58, QByteArrayLiteral("hello record")));
  // A copy-data frame with an empty body.
  Put(QStringLiteral("copydata_empty.bin"), hv::EncodeCopyData(2, 0, 0x202, 7, QByteArray()));
  Put(QStringLiteral("send.bin"), hv::EncodeMessage(BusKind::Send, 3, 0x101, 0x202, 0x0400 + 17, 42, -1));
  // The largest 64-bit parameter.
  Put(QStringLiteral("post.bin"), hv::EncodeMessage(BusKind::Post, 4, 0, 0x202, 0xC001, 0xFFFFFFFFFFFFFFFFull, 1));
  Put(QStringLiteral("reply.bin"), hv::EncodeReply(3, 0x202, 0x101, -12));
  // A send, its reply under the same id 5, and a copy-data frame, concatenated into one stream.
  Put(QStringLiteral("stream_send_reply_copydata.bin"),
      hv::EncodeMessage(BusKind::Send, 5, 1, 2, 0x0401, 1, 2) + hv::EncodeReply(5, 2, 1, 1) +
          hv::EncodeCopyData(6, 1, 2, 3, QByteArrayLiteral("x")));
  // Edges.
  QByteArray badMagic = hv::EncodeReply(1, 2, 3, 4);
  // Each damaged frame starts as a valid reply and has one byte changed, so it fails only on the
  // property its file name gives.
  badMagic[0] = 'X';
  Put(QStringLiteral("edge_bad_magic.bin"), badMagic);
  QByteArray badVersion = hv::EncodeReply(1, 2, 3, 4);
  badVersion[4] = 9;
  Put(QStringLiteral("edge_bad_version.bin"), badVersion);
  // Kind 9 is cast in, a value the file name marks as unknown.
  Put(QStringLiteral("edge_unknown_kind.bin"), hv::EncodeBusFrame(static_cast<BusKind>(9), 1, 2, 3, QByteArray(4, '\0')));
  // A three-byte body on a Send frame, which the file name marks as short.
  Put(QStringLiteral("edge_send_short_body.bin"), hv::EncodeBusFrame(BusKind::Send, 1, 2, 3, QByteArray(3, '\1')));
  QByteArray tooLong = hv::EncodeBusFrame(BusKind::CopyData, 1, 2, 3, QByteArray());
  // The four bytes at offset 20 are replaced by a value one above kBusMaxBody, while the body
  // stays empty.
  tooLong.replace(20, 4, U32(hv::kBusMaxBody + 1));
  Put(QStringLiteral("edge_length_too_large.bin"), tooLong);
  // Only the first ten bytes of a reply.
  Put(QStringLiteral("edge_cut_header.bin"), hv::EncodeReply(1, 2, 3, 4).left(10));
}

// ---------------------------------------------------------------------------------------------
// Tag answers of the service's pages.

QString T(const char* tag, const QString& value) {
  const QString name = QString::fromLatin1(tag);
  // Builds <tag>value</tag> with no escaping. T("RETCODE", 100) gives <RETCODE>100</RETCODE>.
  return QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name + QLatin1Char('>');
}
QString T(const char* tag, int value) { return T(tag, QString::number(value)); }

// Texts go to disk as UTF-8, so non-ASCII values become multi-byte sequences.
void Text(const QString& name, const QString& text) { Put(name, text.toUtf8()); }

void TagCorpus() {
  const QString base = QStringLiteral("https://auth.example:443/");
  // Accumulates one full login answer that carries every tag in this corpus.
  QString a;
  a += T("RETCODE", 100) + T("ENCURID", QStringLiteral("ENC123")) + T("USR_NAME", QStringLiteral("Agent Kim"));
  a += T("SENCURID", QStringLiteral("Sagent1")) + T("SCENTERID", QStringLiteral("C001")) + T("SGROUPID", QStringLiteral("G001"));
  a += T("SEPARATE_TYPE", QStringLiteral("0")) + T("SESSIONADDR", QStringLiteral("ss.example"));
  a += T("SESSIONPORT", 7000) + T("SESSIONIP", QStringLiteral("10.0.0.5"));
  a += T("NOTICE_CONTENT", QStringLiteral("Maintenance at 22:00")) + T("ORBENTA", 0);
  a += T("REMAINING_MINUTE", 0) + T("REMAINING_SECOND", 0);
  a += T("AUTHADDRLOCAL", QStringLiteral("auth.example"));
  a += T("PASSWORD_INIT_MESSAGE", QStringLiteral("Please change the password.")) +
       T("PASSWORD_EXPIRED_MESSAGE", QStringLiteral("The password has expired."));
  a += T("SKINDIR", QStringLiteral("skin")) + T("WCID", QStringLiteral("W1"));
  a += T("AGENT_FORCED_KILL", 0) + T("PENDINGDELETEVIEWERLOG", 30) + T("AGENTLOGFILERECORD", 0);
  // Each list mixes entries with different field counts, and the session list also has an entry
  // whose host is blank.
  a += T("MULTI_AUTH_SERVER", QStringLiteral("auth.example|443|auth0|1,auth2.example|x|443|auth1|1"));
  a += T("MULTI_SESSION_SERVER", QStringLiteral("ss1.example|7000|SS1,ss2.example|7001|SS2, |1|SS3"));
  a += T("MULTI_UPDATE_SERVER", QStringLiteral("up.example|80|0|0,up2.example|443|1|1"));
  a += T("UPDATEDIR", QStringLiteral("update"));
  a += T("SSL_TYPE", 1) + T("CAM_REPORT", 1) + T("REPORT", 1) + T("CONFIG_AGENT", 3) + T("CONFIG_FUNCTION", 0x801);
  a += T("MAXFILEUPLOADSIZE", 10485760) + T("REMOTECTRL", 1) + T("WEBCHAT", 1) + T("REMOTEMOBILE", 1);
  a += T("MOBILE_NUMBER_SUPPORT", 1) + T("REMOTEUSB", 1) + T("REMOTECAM", 1) + T("PALLIDOR", 0);
  a += T("NETWORKRECORDPATH", QStringLiteral("/srv/rec")) + T("FORMATTED_MOBILE_NUMBER", 1);
  a += T("AUTHADDR", QStringLiteral("auth.example")) + T("AUTHPORT", QStringLiteral("443")) + T("AUTHUSESSL", QStringLiteral("1"));
  a += T("FEEDBACK", 1);
  // Each name becomes a URL tag pointing under base.
  static const char* const kUrls[] = {
      "URL_LOGOUT", "URL_LOGINOK", "URL_LOGOUT4SESSION", "URL_KILLAGENT", "URL_AGENTACTION",
      "URL_SESSIONTRANSFER_CONFIRM", "URL_SUPPORT_ROUNDSHARE_CONFIRM", "URL_CHATSESSIONSHARE_CONFIRM",
      "URL_CHATSESSIONSHARE_LIST", "URL_CHATSESSIONSHARE_REQUEST", "URL_CHATSESSIONSHARE_CONNECTOK",
      "URL_CHATSESSIONSHARE_WAIT", "URL_MOBILE_VIEWER_CLOSE", "URL_XVIEWER_WAIT", "URL_ZVIEWER_WAIT",
      "URL_SESSIONCHECK", "URL_GUIDEIMG", "URL_GUIDETHUMB_DOWN", "URL_GUIDEIMG_DOWN", "URL_SUPPORT_LOG_SAVE",
      "URL_SUPPORTREQUEST_LIST", "URL_SUPPORTREQUEST_ACCEPT", "URL_SUPPORTREQUEST_VIEW", "URL_RESERVATION_LIST",
      "URL_RESERVATION_VIEW", "URL_RESERVATION_CHANGE_STATUS", "URL_CHANGEPASSWORD", "URL_HELPER_CUSTOMER",
      "URL_USERCHAT", "URL_USERMCHAT", "URL_VIEWFAVORITE", "URL_VIEWFILEBOX", "URL_SALES_CONNECT",
      "URL_SALES_CANCEL", "URL_CLOSECHAT", "URL_CLOSECHAT4SESSION", "URL_SUPPORT_ROUNDSHARE",
      "URL_SUPPORT_ROUNDSHARE_LIST", "URL_SESSIONTRANSFER", "URL_SESSIONTRANSFER_LIST", "URL_USERWAIT",
      "URL_WHITEBOARDINIT", "URL_FAVORITE", "URL_SHORTMSG", "URL_USE_HISTORY", "URL_USERWAIT_SESSIONCHK",
      "URL_REPORT", "URL_REPORT_SAVE", "URL_FAVORITE_DELETE", "URL_HISTORY_VIEW", "URL_FILEBOX_SAVE",
      "URL_FILEBOX_DELETE", "URL_SHORTMSG_SAVE", "URL_USER_INFO", "URL_USER_INFO_SAVE", "URL_HISTORY_EXCEL",
      "URL_AGENT_NOTICE", "URL_AGENT_NOTICE_URGENCY", "URL_MEDIA_VIEWER_DOWN", "URL_FEEDBACK",
  };
  for (const char* url : kUrls) a += T(url, base + QString::fromLatin1(url).mid(4).toLower() + QStringLiteral(".aspx"));
  a += T("INUSECOUNT", 2);
  // USR_NAME repeats inside the list after already appearing once at top level.
  a += QStringLiteral("<INUSERLIST>") + T("USR_NAME", QStringLiteral("Seat 1")) + T("LOCALIP", QStringLiteral("10.0.0.2")) +
       T("USR_NAME", QStringLiteral("Seat 2")) + T("LOCALIP", QStringLiteral("10.0.0.3")) + QStringLiteral("</INUSERLIST>");
  Text(QStringLiteral("login_full.txt"), a);

  Text(QStringLiteral("login_minimal.txt"), T("RETCODE", 100));
  // REMOTEMOBILE is present but empty.
  Text(QStringLiteral("login_ssl0_usb.txt"), T("RETCODE", 100) + T("SSL_TYPE", 0) + T("REMOTEUSB", 1) + T("REMOTEMOBILE", QString()));
  Text(QStringLiteral("login_locked.txt"), T("RETCODE", 106) + T("REMAINING_MINUTE", 4) + T("REMAINING_SECOND", 30));
  Text(QStringLiteral("login_expired.txt"),
       T("RETCODE", 122) + T("PASSWORD_EXPIRED_MESSAGE", QStringLiteral("Your password has expired.")) + T("INUSECOUNT", 1));
  Text(QStringLiteral("login_bad_password.txt"), T("RETCODE", 102));
  // The same tag three times, and the last one is empty.
  Text(QStringLiteral("page_answer_u_array.txt"),
       T("RETCODE", 100) + T("U", QStringLiteral("a")) + T("U", QStringLiteral("b")) + T("U", QString()));
  Text(QStringLiteral("page_unicode.txt"), T("RETCODE", 100) + T("USR_NAME", QStringLiteral("김상담 ☎")));
  // Edges: no closing tag, a closing tag before the opening one, signs and overflow in numbers.
  Text(QStringLiteral("edge_unclosed.txt"), QStringLiteral("<RETCODE>100<U>a</U><U>b"));
  Text(QStringLiteral("edge_close_first.txt"), QStringLiteral("</RETCODE><RETCODE>100</RETCODE></U><U>x"));
  // A leading space, a plus sign, trailing letters, a value past the 32-bit range.
  Text(QStringLiteral("edge_numbers.txt"),
       T("RETCODE", QStringLiteral(" +100x")) + T("SESSIONPORT", QStringLiteral("-99999999999")) +
           T("SSL_TYPE", QStringLiteral("2")));
  Text(QStringLiteral("edge_empty_sets.txt"),
       T("RETCODE", 100) + T("MULTI_AUTH_SERVER", QStringLiteral(",,|||")) + T("MULTI_SESSION_SERVER", QStringLiteral("|")) +
           T("MULTI_UPDATE_SERVER", QStringLiteral(",")));
  // An opened list that never closes and wraps the return code.
  Text(QStringLiteral("edge_inuserlist_only.txt"), QStringLiteral("<INUSERLIST><RETCODE>100</RETCODE>"));
}

// ---------------------------------------------------------------------------------------------
// Stored files: INI files and the settings tree (one target reads the same bytes as both).

void StorageCorpus() {
  // The project's writers put their files here. Only the bytes read back are kept; the directory
  // goes when tmp leaves scope.
  QTemporaryDir tmp;
  {
    const QString path = tmp.filePath(QStringLiteral("info.ini"));
    CIniFile ini(path);
    ini.SetString(QStringLiteral("General"), QStringLiteral("Version"), QStringLiteral("6.0.1.0"));
    ini.SetInt(QStringLiteral("General"), QStringLiteral("autoUpdate"), 0);
    ini.SetString(QStringLiteral("LOG"), QStringLiteral("LOGLEVEL"), QStringLiteral("1"));
    ini.SetString(QStringLiteral("Server"), QStringLiteral("Name"), QStringLiteral("김 상담"));
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) Put(QStringLiteral("info.ini"), f.readAll());
  }
  // Written by hand: CRLF lines, a comment, padded key and value, two sections that differ only in
  // case, an empty key, and a line without '='.
  Put(QStringLiteral("ini_hand.ini"),
      QByteArrayLiteral("; comment\r\n[General]\r\na=12\r\nk = spaced value \r\n\r\n[general]\r\nK=dup\r\n[Empty]\r\n"
                        "=no name\r\nline without equals\r\n"));
  // A UTF-8 byte-order mark, LF-only lines, an unclosed section header, an empty section name and
  // an empty value.
  Put(QStringLiteral("edge_ini_bom_unclosed.ini"), QByteArrayLiteral("\xEF\xBB\xBF[General\na=1\n[]\nb=\n"));
  {
    const QString path = tmp.filePath(QStringLiteral("registry.dat"));
    {
      // The inner block ends the tree's lifetime before the file is read at 794.
      hv::SettingsTree tree(path);
      const QString common = QStringLiteral("Software\\KESTRIX\\Helvora\\Common");
      tree.Set(common, QStringLiteral("AuthPort"), hv::SettingsValue::FromDword(443));
      tree.Set(common, QStringLiteral("AuthAddr"), hv::SettingsValue::FromString(QStringLiteral("auth.example")));
      // QByteArrayLiteral keeps the embedded zeros, so the value is eight bytes long.
      tree.Set(common, QStringLiteral("AuthInfo"), hv::SettingsValue::FromBytes(QByteArrayLiteral("a\0u\0t\0h\0")));
      // An empty value name, with a string holding brackets, a percent sign, '=', non-ASCII text
      // and a newline.
      tree.Set(common, QString(), hv::SettingsValue::FromString(QStringLiteral("default [value] 100% = é\n")));
      tree.Set(QStringLiteral("Software\\KESTRIX\\Helvora\\Settings"), QStringLiteral("SupportType"),
               hv::SettingsValue::FromDword(1));
    }
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) Put(QStringLiteral("registry.dat"), f.readAll());
  }
  // The header line and nothing after it.
  Put(QStringLiteral("edge_tree_header_only.dat"), QByteArrayLiteral("HELVORA-SETTINGS 1\n"));
  // 4294967296 is 2^32, one past the largest 32-bit value. Also included: an odd-length hex value,
  // malformed percent escapes, a type prefix not used in registry.dat, and a line without '='.
  Put(QStringLiteral("edge_tree_bad_values.dat"),
      QByteArrayLiteral("HELVORA-SETTINGS 1\r\n[Software\\KESTRIX\\Helvora\\Common]\r\ndword:A=4294967296\r\n"
                        "hex:B=abc\r\nsz:C=%zz%4\r\nqword:D=1\r\nE\r\n"));
  // The header version is 2 while the other tree seeds declare 1.
  Put(QStringLiteral("edge_tree_newer_version.dat"),
      QByteArrayLiteral("HELVORA-SETTINGS 2\n[Software\\KESTRIX\\Helvora\\Common]\ndword:AuthPort=443\n"));
}

// ---------------------------------------------------------------------------------------------
// Update manifests.

void ManifestCorpus() {
  // Fixed 64-digit hex strings, the width of a SHA-256 digest.
  const QByteArray hash1 = QByteArrayLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
  const QByteArray hash2 = QByteArrayLiteral("60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752");
  // The first entry separates its fields with spaces and the second with tabs, after a comment
  // line.
  Put(QStringLiteral("manifest.txt"), "# name version size sha256\nHVAgent 6.0.1.0 2954960 " + hash1 +
                                          "\nlibkxautoup.so\t6.0.1.0\t2385552\t" + hash2 + "\n");
  // CRLF endings with blank lines before, between and after the entries.
  Put(QStringLiteral("manifest_crlf_blank.txt"), "\r\n# only one\r\nHVReport 1 0 " + hash1 + "\r\n\r\n");
  Put(QStringLiteral("edge_manifest_empty.txt"), QByteArray());
  // A name that climbs out of its folder.
  Put(QStringLiteral("edge_manifest_bad_name.txt"), "../HVAgent 1 1 " + hash1 + "\n");
  Put(QStringLiteral("edge_manifest_refused_name.txt"), "info.ini 1 1 " + hash1 + "\n");
  // Two names that differ only in case.
  Put(QStringLiteral("edge_manifest_duplicate.txt"), "A 1 1 " + hash1 + "\na 2 2 " + hash2 + "\n");
  // A very large size and a negative one.
  Put(QStringLiteral("edge_manifest_size.txt"), "A 1 268435457 " + hash1 + "\nB 1 -1 " + hash1 + "\n");
  // A hash only six digits long.
  Put(QStringLiteral("edge_manifest_short_hash.txt"), "A 1 1 9f86d0\n");
}

// ---------------------------------------------------------------------------------------------
// CRM pipe messages (one message each).

void CrmCorpus() {
  using namespace hv::crm;
  Put(QStringLiteral("getstatus.bin"), WriteFrame(kGetStatus, 123456, "T-17"));
  Put(QStringLiteral("readytype.bin"), WriteFrame(kGetReadyType, 1, QByteArray()));
  // Five parts joined by "||".
  Put(QStringLiteral("runviewer.bin"), WriteFrame(kRunViewer, 7, "a@b.c||sub||tok||T7||[*]PFX"));
  QByteArray lying = WriteFrame(kGetStatus, 1, "abc");
  // The byte the file name treats as the length is set to 200, far more than the three text bytes
  // that follow.
  lying[12] = char(200);
  Put(QStringLiteral("edge_lying_length.bin"), lying);
  QByteArray noZero = WriteFrame(kGetStatus, 1, "abcdef");
  noZero[12] = 3;
  // The length is set to 3 and the last byte is dropped, so the frame ends without the zero the
  // file name refers to.
  noZero.chop(1);
  Put(QStringLiteral("edge_no_zero.bin"), noZero);
  // "CMDS" plus three zeros: seven bytes in all, since QByteArrayLiteral keeps embedded zeros.
  Put(QStringLiteral("edge_short.bin"), QByteArrayLiteral("CMDS\0\0\0"));
  // Sixteen bytes: a four-letter prefix that differs from "CMDS", then twelve zeros.
  Put(QStringLiteral("edge_bad_magic.bin"), QByteArray("XMDS").append(12, '\0'));
}

}  // namespace

int main(int argc, char** argv) {
  // The application object exists before any writer uses Qt classes.
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus root, e.g. tests/fuzz/corpus>\n", argv[0]);
    // Status 2 for wrong usage, 1 for a write failure, 0 for success.
    return 2;
  }
  const QDir root(QString::fromLocal8Bit(argv[1]));
  // Folder names with their writers, written in table order. Each writer fills only the folder
  // that StartFolder has just emptied.
  const std::pair<const char*, std::function<void()>> folders[] = {
      {"sserver_frames", SessionServerCorpus}, {"bus_frame", BusCorpus}, {"tags", TagCorpus},
      {"storage", StorageCorpus}, {"update_manifest", ManifestCorpus}, {"crm_frame", CrmCorpus},
  };
  for (const auto& [name, write] : folders) {
    if (!StartFolder(root, QString::fromLatin1(name))) {
      std::fprintf(stderr, "cannot prepare %s\n", qPrintable(root.filePath(QString::fromLatin1(name))));
      // Stops before running this folder's writer, so files in earlier folders stay as already
      // written.
      return 1;
    }
    write();
  }
  // g_written counts files across all six folders.
  std::printf("%d corpus files written under %s\n", g_written, qPrintable(root.absolutePath()));
  return 0;
}
