#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

// The records that copy-data messages between the console and the viewer and chat programs
// carry (layouts in docs/copydata-records.md). Pure code over bytes: the main window's
// handler, the send helpers, the test peers, the tests and the fuzzer all go through here.
//
//   QByteArray block = hv::copydata::BuildBlock(0, QString(), info.Write());   // to send
//   hv::copydata::ViewerInfo info = hv::copydata::ViewerInfo::Read(payload);    // received
//
// Every value is little-endian; every text is UTF-16LE inside a slot of a fixed number of
// units. Reading never trusts a size from outside: a text ends at its slot's end, at its first
// zero unit or at the end of the bytes that arrived, whichever comes first, and a field that
// lies past the end of the bytes reads as empty (texts) or 0 (numbers). Writing cuts a text to
// its slot less one unit, so the terminating zero always fits, and zero-fills the rest.
namespace hv::copydata {

// ---- text slots ------------------------------------------------------------------------------

// The text of a slot of `units` UTF-16 units at byte `offset` of `bytes`. units < 0 reads to
// the end of the bytes (the records whose last text runs "to the end of the payload").
QString ReadText(QByteArrayView bytes, qsizetype offset, qsizetype units);
// Writes `text` into the slot at `offset` of `out` (which must already hold the slot), cut to
// units - 1 units (a surrogate pair is never split) and zero-filled to the slot's end.
void WriteText(QByteArray& out, qsizetype offset, qsizetype units, const QString& text);
// `text` cut as WriteText cuts it for a slot of `units` units.
QString FitText(const QString& text, qsizetype units);
// An int32 at `offset`, 0 when the four bytes are not all there.
int32_t ReadInt32(QByteArrayView bytes, qsizetype offset);
void WriteInt32(QByteArray& out, qsizetype offset, int32_t value);

// ---- header ------------------------------------------------------------------------------

// The 136 bytes at the start of the block of every message outside 2000-2100 (the chat
// messages 1209 and 1210 put their own record there instead).
struct CopyDataHeader {
  static constexpr int kSize = 136;
  static constexpr int kKeyOffset = 8;
  static constexpr int kKeyUnits = 64;

  uint32_t value = 0;   // 0 in every message the console sends; the console never reads it
  uint32_t length = 0;  // payload bytes the sender declares; never trusted beyond what arrived
  QString szKey;        // the session key: the room ID; empty in the console's own messages

  // False when the block is shorter than the header.
  static bool Read(QByteArrayView block, CopyDataHeader& out);
  // Exactly kSize bytes.
  QByteArray Write() const;
};

// Header plus payload, the header's length set to the payload's size. The console sends value 0
// and an empty key; a block without data is the 136-byte header alone.
QByteArray BuildBlock(uint32_t value, const QString& key, QByteArrayView payload = {});

// The payload of a received block: the bytes after the header, no more than the header
// declares and no more than arrived. Empty when the block is shorter than the header.
QByteArrayView PayloadOf(QByteArrayView block);

// ---- records -----------------------------------------------------------------------------

// Payload of the viewer's state messages 1302, 1304, 1306, 1318, and of 1331 to a viewer.
struct ViewerInfo {
  static constexpr int kSize = 676;
  static constexpr int kGuidOffset = 0, kGuidUnits = 68;
  static constexpr int kKindOffset = 136;
  static constexpr int kCustomerNameOffset = 140, kCustomerNameUnits = 128;
  static constexpr int kConnCodeOffset = 396, kConnCodeUnits = 140;
  // Of the connection code only this many characters are used (the chat and CRM records).
  static constexpr int kConnCodeUsed = 11;

  QString GUID;
  int32_t Kind = 0;  // 8 mobile, 32 camera, anything else a PC
  QString CustomerName;
  QString ConnCode;

  static ViewerInfo Read(QByteArrayView payload);
  QByteArray Write() const;
  // The session list's kind for a connected viewer: 8, 32, else 2 (PC).
  int ListKind() const { return Kind == 8 || Kind == 32 ? Kind : 2; }
};

// At the start of the block of the chat messages 1209 and 1210, in place of a header.
struct ChatSessionRecord {
  static constexpr int kSize = 768;
  static constexpr int kSlotUnits = 128;
  static constexpr int kRoomIdOffset = 0, kChatGuidOffset = 256, kCustomerNameOffset = 512;

  QString RoomID;
  QString ChatGUID;
  QString CustomerName;  // only 1209 fills it

  static ChatSessionRecord Read(QByteArrayView block);
  QByteArray Write() const;
};

// Payload of 1308: the customer's information and address as the viewer learnt them.
struct RemoteInfoRecord {
  static constexpr int kInfoOffset = 0, kInfoUnits = 512;
  static constexpr int kAddressOffset = 1024;  // the address runs to the end of the payload
  static constexpr int kMinSize = kAddressOffset;

  QString Information;
  QString Address;

  static RemoteInfoRecord Read(QByteArrayView payload);
  // The information slot, then the address with its terminating zero.
  QByteArray Write() const;
};

// Payload of 1333 (screen recording: the file name) and 1353 (sound recording: the upload
// folder and the list of sound files). The sound upload keeps a copy of the whole record.
struct RecordingRecord {
  static constexpr int kSize = 1040;
  static constexpr int kFolderOffset = 0, kFolderUnits = 260;
  static constexpr int kFileOffset = 520, kFileUnits = 260;

  QString Folder;  // 1353: the upload folder; 1333 leaves it empty
  QString File;    // 1333: the recorded file's name; 1353: the list of sound files

  static RecordingRecord Read(QByteArrayView payload);
  QByteArray Write() const;
};

// Payload of 1315: the connection code a CRM request waits for, and the gate address.
struct CrmConnRecord {
  static constexpr int kConnCodeOffset = 0, kConnCodeUnits = 12;
  static constexpr int kGateUrlOffset = 24;  // the gate address runs to the end of the payload
  static constexpr int kMinSize = kGateUrlOffset;

  QString szConnCode;
  QString szGateURL;

  static CrmConnRecord Read(QByteArrayView payload);
  QByteArray Write() const;
};

// Payload of 1334: the viewer's voice-chat state.
struct VoiceChatState {
  static constexpr int kSize = 4;
  int32_t State = 0;  // bit 0: on

  bool On() const { return (State & 1) != 0; }
  static VoiceChatState Read(QByteArrayView payload);
  QByteArray Write() const;
};

// Payload of 1002, 1003, 1005, 1006 to a viewer (and of chat code 102): who asks to share or
// take over the session.
struct ShareNoticeRecord {
  static constexpr int kSize = 960;
  static constexpr int kRequesterIdOffset = 0, kRequesterIdUnits = 24;
  static constexpr int kRequesterNameOffset = 48, kRequesterNameUnits = 200;
  static constexpr int kRoomIdOffset = 448, kRoomIdUnits = 256;

  QString RequesterID;
  QString RequesterName;
  QString RoomID;

  static ShareNoticeRecord Read(QByteArrayView payload);
  QByteArray Write() const;
};

// Payload of 1001 and 1004 to a viewer (and of chat code 101): the shared or transferred session.
struct ShareInfoRecord {
  static constexpr int kSize = 2048;
  static constexpr int kUridOffset = 0, kUridUnits = 512;
  static constexpr int kGuidOffset = 1024, kGuidUnits = 256;
  static constexpr int kRoomIdOffset = 1536, kRoomIdUnits = 256;

  QString URID;
  QString GUID;
  QString RoomID;

  static ShareInfoRecord Read(QByteArrayView payload);
  QByteArray Write() const;
};

// Payload of 1312 to a viewer: the customer's connection details.
struct CustomerConnectRecord {
  static constexpr int kSize = 3072;
  static constexpr int kRoomIdOffset = 0, kRoomIdUnits = 256;
  static constexpr int kBrowserOffset = 512, kBrowserUnits = 256;
  static constexpr int kThirdOffset = 1024, kThirdUnits = 256;
  static constexpr int kHelperUrlOffset = 1536, kHelperUrlUnits = 512;
  static constexpr int kOsOffset = 2560, kOsUnits = 256;

  QString RoomID;
  QString BrowserName;
  QString ThirdText;  // the third customer-connect text of the SessionServer notice
  QString HelperCustomerURL;  // URL_HELPER_CUSTOMER of the login answer
  QString OsName;

  static CustomerConnectRecord Read(QByteArrayView payload);
  QByteArray Write() const;
};

// Payload of 1313 (the customer's preparation progress) and 1314 (a file the customer's web
// viewer asks to download) to a viewer: one text in 512 bytes.
struct NoticeTextRecord {
  static constexpr int kSize = 512;
  static constexpr int kUnits = 256;

  QString Text;

  static NoticeTextRecord Read(QByteArrayView payload);
  QByteArray Write() const;
};

// Not a copy-data message: what the console hands a chat program through the shared-network
// object (code 100) when the viewer started for that chat's request reports ready.
struct ChatViewerReadyRecord {
  static constexpr int kSize = 30;
  static constexpr int kRequestOffset = 0;   // uint16
  static constexpr int kWindowOffset = 2;    // uint32
  static constexpr int kConnCodeOffset = 6, kConnCodeUnits = 12;

  uint16_t RequestNumber = 0;
  uint32_t Window = 0;
  QString ConnCode;

  static ChatViewerReadyRecord Read(QByteArrayView bytes);
  QByteArray Write() const;
};

}  // namespace hv::copydata
