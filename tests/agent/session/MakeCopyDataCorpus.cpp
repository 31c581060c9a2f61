// Writes the seed corpus of fuzz_copydata with the project's own writers: one file per message
// the console and its programs exchange, each the identifier (4 bytes, little-endian) followed
// by the block. Run after a change to a layout:
//
//   cmake --build build --target hv_copydata_corpus
//   build/tests/bin/hv_copydata_corpus tests/fuzz/corpus/copydata
#include "agent/session/CopyDataDecoder.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstdio>

using namespace hv::copydata;

namespace {

// Set once in main before any Put; every file is written into it.
QDir g_out;

// Each file is the 4-byte little-endian identifier followed by the block, named "<name>.bin". Any
// write failure ends the program with status 1.
void Put(const char* name, uint32_t id, const QByteArray& block) {
  QByteArray bytes(4, '\0');
  qToLittleEndian<uint32_t>(id, bytes.data());
  bytes += block;
  QFile f(g_out.filePath(QString::fromLatin1(name) + QStringLiteral(".bin")));
  // A short write counts as a failure, so no partial seed file is left without an error.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_out = QDir(QString::fromLocal8Bit(argv[1]));
  // The folder is emptied first, so seeds for messages no longer written do not linger; a removal
  // or creation failure returns 1.
  if ((g_out.exists() && !g_out.removeRecursively()) || !QDir().mkpath(g_out.path())) return 1;

  const QString room = QStringLiteral("R20261212-0001");
  const QString guid = QStringLiteral("{0F8A6B1C-2D3E-4F50-8172-93A4B5C6D7E8}");
  // Kind 2 and kind 8: the decoder keeps 8 as the list kind and maps any kind other than 8 or 32
  // to 2.
  const ViewerInfo pc{guid, 2, QStringLiteral("Kim Customer"), QStringLiteral("12345678901")};
  const ViewerInfo mobile{guid, 8, QStringLiteral("Phone"), QStringLiteral("555")};

  // To the console.
  Put("1102_activate", RM_AGENT_ACTIVATE, {});
  Put("1106_session_rejected", RM_AGENT_SESSION_REJECTED, BuildBlock(0, {}));
  Put("1201_chat_agent_check", RM_CHAT_AGENT_CHECK, BuildBlock(0, room));
  Put("1202_chat_ready", RM_CHAT_READY, BuildBlock(0, room));
  // Chat records go out bare, without BuildBlock, just as the decoder reads them with no header.
  Put("1209_chat_connect", RM_CHAT_CONNECT_HV60,
      ChatSessionRecord{room, QStringLiteral("CHAT-GUID"), QStringLiteral("Lee")}.Write());
  Put("1210_chat_closed", RM_CHAT_CLOSED_HV60, ChatSessionRecord{room, QStringLiteral("CHAT-GUID"), {}}.Write());
  Put("1301_viewer_agent_check", RM_VIEWER_AGENT_CHECK, BuildBlock(0, {}));
  Put("1302_viewer_ready", RM_VIEWER_READY, BuildBlock(0, room, pc.Write()));
  Put("1304_viewer_connect_mobile", RM_VIEWER_CONNECT, BuildBlock(0, room, mobile.Write()));
  Put("1306_viewer_close", RM_VIEWER_CLOSE, BuildBlock(0, room, pc.Write()));
  // An empty key and a default record, so the seeds also cover empty texts.
  Put("1306_viewer_close_no_key", RM_VIEWER_CLOSE, BuildBlock(0, {}, ViewerInfo{}.Write()));
  Put("1308_remote_info", RM_VIEWER_REMOTEINFO,
      BuildBlock(0, room, RemoteInfoRecord{QStringLiteral("Windows 11"), QStringLiteral("10.0.0.7")}.Write()));
  Put("1315_crm_conncode", RM_VIEWER_CRM_CONNCODE,
      BuildBlock(0, room, CrmConnRecord{QStringLiteral("123456"), QStringLiteral("https://gate.example")}.Write()));
  Put("1318_viewer_session_close", RM_VIEWER_SESSION_CLOSE, BuildBlock(0, room, pc.Write()));
  Put("1330_viewer_re_prepare", RM_VIEWER_RE_PREPARE, BuildBlock(0, {}));
  Put("1333_screen_close", RM_VIEWER_SCREEN_CLOSE,
      BuildBlock(0, room, RecordingRecord{{}, QStringLiteral("rec_0001.avi")}.Write()));
  Put("1334_voicechat_on", RM_VIEWER_VOICECHAT, BuildBlock(0, room, VoiceChatState{1}.Write()));
  Put("1353_sound_close", RM_REMOTECAM_SOUND_CLOSE,
      BuildBlock(0, room, RecordingRecord{QStringLiteral("\\\\nas\\sound"), QStringLiteral("a.wav|b.wav")}.Write()));

  // From the console.
  const ShareNoticeRecord notice{QStringLiteral("agent7"), QStringLiteral("Park Agent"), room};
  const ShareInfoRecord share{QStringLiteral("URID-1"), guid, room};
  // The peer-side decoder needs the full 2048-byte share record under this id.
  Put("1001_share_info", kShareInfo319, BuildBlock(0, {}, share.Write()));
  Put("1002_share_notice", kShareNotice317, BuildBlock(0, {}, notice.Write()));
  Put("1004_transfer_info", kTransferInfo368, BuildBlock(0, {}, share.Write()));
  Put("1006_transfer_notice", kTransferNotice367, BuildBlock(0, {}, notice.Write()));
  Put("1104_activate_program", kActivateProgram, BuildBlock(0, {}));
  Put("1204_close_chat", kCloseChat, BuildBlock(0, {}));
  Put("1312_customer_connect", kCustomerConnect,
      BuildBlock(0, {}, CustomerConnectRecord{room, QStringLiteral("Edge"), QStringLiteral("x"),
                                              QStringLiteral("https://helper"), QStringLiteral("Windows 10")}
                            .Write()));
  Put("1313_customer_preparing", kCustomerPreparing, BuildBlock(0, {}, NoticeTextRecord{QStringLiteral("1/6 ...")}.Write()));
  // This id is decoded only on the peer side; the console-side decoder ignores it.
  Put("1331_prepared_viewer_ready", kPreparedViewerReady, BuildBlock(0, {}, pc.Write()));

  // Edges: cut, lying lengths, no-header range, unknown.
  Put("edge_1302_cut", RM_VIEWER_READY, BuildBlock(0, room, pc.Write()).left(500));
  QByteArray longer = BuildBlock(0, room, pc.Write());
  // The length field sits at byte 4 of the header; here it claims far more than follows.
  qToLittleEndian<uint32_t>(0xFFFFFFFFu, longer.data() + 4);
  Put("edge_1302_length_too_large", RM_VIEWER_READY, longer);
  Put("edge_1308_length_before_address", RM_VIEWER_REMOTEINFO,
      [&] {
        QByteArray b = BuildBlock(0, room, RemoteInfoRecord{QStringLiteral("info"), QStringLiteral("1.2.3.4")}.Write());
        // A length of 16 ends inside the 1024-byte information slot, before the address.
        qToLittleEndian<uint32_t>(16, b.data() + 4);
        return b;
      }());
  // 767 bytes, one short of the bare 768-byte chat record.
  Put("edge_1209_cut", RM_CHAT_CONNECT_HV60, ChatSessionRecord{room, {}, {}}.Write().left(767));
  // An id from the range read without a header, which the decoder reports as Ignored.
  Put("edge_2050_no_header", 2050, QByteArray("abc"));
  // An identifier the decoder does not know, sent with a well-formed header.
  Put("edge_unknown", 4242, BuildBlock(0, room));
  return 0;
}
