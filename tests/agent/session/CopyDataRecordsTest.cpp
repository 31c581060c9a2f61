// Copy-data records against hand-built bytes. Every offset and size below is written out as a
// number from the record layouts (docs/copydata-records.md), never taken from the code under
// test, so a shifted field or a wrong slot size shows up here.
#include "agent/session/CopyDataDecoder.h"
#include "agent/session/CopyDataRecords.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QtEndian>

#include <functional>
#include <vector>

using namespace hv::copydata;

namespace {

// Builds a QString from UTF-8 source text.
QString S(const char* s) { return QString::fromUtf8(s); }

// A block of `size` bytes, all 0 unless `fill` says otherwise.
QByteArray Zeros(int size, char fill = '\0') { return QByteArray(size, fill); }

// Writes little-endian at a byte offset with no bounds check; each caller sizes the buffer first.
void PutU32(QByteArray& b, int offset, uint32_t v) { qToLittleEndian<uint32_t>(v, b.data() + offset); }
void PutI32(QByteArray& b, int offset, int32_t v) { qToLittleEndian<int32_t>(v, b.data() + offset); }
// UTF-16LE units of `text` at `offset`, without a terminating zero (the caller decides).
void PutText(QByteArray& b, int offset, const QString& text) {
  // Writes one UTF-16 unit per QChar, so a surrogate pair takes two units. The zero-filled buffer
  // provides any terminator.
  for (int i = 0; i < text.size(); ++i) qToLittleEndian<char16_t>(text.at(i).unicode(), b.data() + offset + 2 * i);
}
// Reads one little-endian UTF-16 unit at a byte offset.
char16_t UnitAt(const QByteArray& b, int offset) { return qFromLittleEndian<char16_t>(b.constData() + offset); }

// The 136-byte header: value at 0, length at 4, key (64 units) at 8.
QByteArray Header(uint32_t length, const QString& key = {}, uint32_t value = 0) {
  // Starts from zeros, so a key shorter than 64 units is followed by zero units up to byte 136.
  QByteArray h = Zeros(136);
  PutU32(h, 0, value);
  PutU32(h, 4, length);
  PutText(h, 8, key);
  return h;
}

// 676-byte viewer record: GUID (68 units) at 0, kind at 136, name (128 units) at 140, code (140
// units) at 396.
QByteArray ViewerBytes(const QString& guid, int32_t kind, const QString& name, const QString& code) {
  // Slot bytes: GUID 0–136 (68 units), kind 136–140, name 140–396 (128 units), code 396–676 (140
  // units); 396 + 280 = 676.
  QByteArray b = Zeros(676);
  PutText(b, 0, guid);
  PutI32(b, 136, kind);
  PutText(b, 140, name);
  PutText(b, 396, code);
  return b;
}

// 38 characters, well inside the 68-unit GUID slot.
const QString kGuid = S("{0F8A6B1C-2D3E-4F50-8172-93A4B5C6D7E8}");

}  // namespace

// ---- writers: every record byte for byte -------------------------------------------------

TEST(CopyDataRecords, WritersPutEveryFieldAtItsOffset) {
  // Each case pairs a record's own writing with bytes assembled by hand from fixed offsets.
  struct Case {
    const char* name;
    QByteArray written;
    QByteArray expected;
  };
  std::vector<Case> cases;

  {
    // The initializer order is GUID, kind, name, connection code.
    ViewerInfo v{kGuid, 32, S("Kim Customer"), S("12345678901")};
    cases.push_back({"ViewerInfo", v.Write(), ViewerBytes(kGuid, 32, S("Kim Customer"), S("12345678901"))});
  }
  {
    ChatSessionRecord c{S("ROOM-1"), S("CHAT-GUID"), S("Lee")};
    // Three 256-byte (128-unit) slots: room, chat GUID, customer name.
    QByteArray e = Zeros(768);
    PutText(e, 0, S("ROOM-1"));
    PutText(e, 256, S("CHAT-GUID"));
    PutText(e, 512, S("Lee"));
    cases.push_back({"ChatSessionRecord", c.Write(), e});
  }
  {
    RemoteInfoRecord r{S("Windows 11 PC"), S("10.0.0.7")};
    // Only this record and the CRM record have no fixed size: the address's 8 units plus a zero
    // unit (18 bytes) follow the 1024-byte slot.
    QByteArray e = Zeros(1024 + 2 * 9);  // information slot, then the address and its zero
    PutText(e, 0, S("Windows 11 PC"));
    PutText(e, 1024, S("10.0.0.7"));
    cases.push_back({"RemoteInfoRecord", r.Write(), e});
  }
  {
    RecordingRecord r{S("\\\\nas\\rec"), S("c:\\rec\\a.avi")};
    // Two 520-byte (260-unit) slots, folder then file.
    QByteArray e = Zeros(1040);
    PutText(e, 0, S("\\\\nas\\rec"));
    PutText(e, 520, S("c:\\rec\\a.avi"));
    cases.push_back({"RecordingRecord", r.Write(), e});
  }
  {
    CrmConnRecord r{S("123456"), S("https://gate")};
    // A 24-byte (12-unit) code slot, then the gate address's 12 units and its zero.
    QByteArray e = Zeros(24 + 2 * 13);
    PutText(e, 0, S("123456"));
    PutText(e, 24, S("https://gate"));
    cases.push_back({"CrmConnRecord", r.Write(), e});
  }
  {
    ShareNoticeRecord r{S("agent7"), S("Park Agent"), S("ROOM-9")};
    // Slots of 48, 400 and 512 bytes (24, 200 and 256 units); 448 + 512 = 960.
    QByteArray e = Zeros(960);
    PutText(e, 0, S("agent7"));
    PutText(e, 48, S("Park Agent"));
    PutText(e, 448, S("ROOM-9"));
    cases.push_back({"ShareNoticeRecord", r.Write(), e});
  }
  {
    ShareInfoRecord r{S("URID-1"), kGuid, S("ROOM-9")};
    // A 1024-byte URID slot, then two 512-byte slots for the GUID and the room.
    QByteArray e = Zeros(2048);
    PutText(e, 0, S("URID-1"));
    PutText(e, 1024, kGuid);
    PutText(e, 1536, S("ROOM-9"));
    cases.push_back({"ShareInfoRecord", r.Write(), e});
  }
  {
    CustomerConnectRecord r{S("ROOM-9"), S("Edge"), S("third"), S("https://helper/customer"), S("Windows 10")};
    // Slots of 512, 512, 512, 1024 and 512 bytes; the URL slot is the large one, and 2560 + 512 =
    // 3072.
    QByteArray e = Zeros(3072);
    PutText(e, 0, S("ROOM-9"));
    PutText(e, 512, S("Edge"));
    PutText(e, 1024, S("third"));
    PutText(e, 1536, S("https://helper/customer"));
    PutText(e, 2560, S("Windows 10"));
    cases.push_back({"CustomerConnectRecord", r.Write(), e});
  }
  {
    NoticeTextRecord r{S("1/6 preparing")};
    // One 256-unit text slot.
    QByteArray e = Zeros(512);
    PutText(e, 0, S("1/6 preparing"));
    cases.push_back({"NoticeTextRecord", r.Write(), e});
  }
  {
    VoiceChatState r{1};
    // One little-endian int32.
    QByteArray e = Zeros(4);
    PutI32(e, 0, 1);
    cases.push_back({"VoiceChatState", r.Write(), e});
  }
  {
    ChatViewerReadyRecord r{0x1234, 0x00ABCDEF, S("98765432101")};
    QByteArray e = Zeros(30);  // uint16 at 0, uint32 at 2, 12 units at 6
    qToLittleEndian<uint16_t>(0x1234, e.data());
    PutU32(e, 2, 0x00ABCDEF);
    PutText(e, 6, S("98765432101"));
    cases.push_back({"ChatViewerReadyRecord", r.Write(), e});
  }
  {
    CopyDataHeader h{7, 676, S("ROOM-1")};
    // Field order is value, length, key, which is the reverse of the Header helper's argument
    // order.
    cases.push_back({"CopyDataHeader", h.Write(), Header(676, S("ROOM-1"), 7)});
  }
  {
    // What the console sends: value 0, empty key, header alone without data.
    cases.push_back({"BuildBlock without data", BuildBlock(0, QString()), Header(0)});
    const QByteArray payload = ShareNoticeRecord{S("a"), S("b"), S("c")}.Write();
    // BuildBlock sets the header length to the payload's size (960) and appends the payload right
    // after byte 136.
    cases.push_back({"BuildBlock with data", BuildBlock(0, QString(), payload), Header(960) + payload});
  }

  // Sizes are compared first, and the hex comparison then shows the exact bytes that differ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written.size(), c.expected.size());
    EXPECT_EQ(c.written.toHex(), c.expected.toHex());
  }
}

TEST(CopyDataRecords, ReadersTakeEveryFieldFromItsOffset) {
  const ViewerInfo v = ViewerInfo::Read(ViewerBytes(kGuid, 8, S("Kim"), S("55501")));
  EXPECT_EQ(v.GUID, kGuid);
  EXPECT_EQ(v.Kind, 8);
  EXPECT_EQ(v.CustomerName, S("Kim"));
  EXPECT_EQ(v.ConnCode, S("55501"));

  QByteArray share = Zeros(2048);
  PutText(share, 0, S("U"));
  PutText(share, 1024, S("G"));
  PutText(share, 1536, S("R"));
  const ShareInfoRecord si = ShareInfoRecord::Read(share);
  // The three fields are compared joined in order, so any two swapped slots would fail.
  EXPECT_EQ(si.URID + si.GUID + si.RoomID, S("UGR"));

  QByteArray cc = Zeros(3072);
  PutText(cc, 0, S("room"));
  PutText(cc, 512, S("browser"));
  PutText(cc, 1024, S("third"));
  PutText(cc, 1536, S("url"));
  PutText(cc, 2560, S("os"));
  const CustomerConnectRecord c = CustomerConnectRecord::Read(cc);
  EXPECT_EQ(QStringList({c.RoomID, c.BrowserName, c.ThirdText, c.HelperCustomerURL, c.OsName}),
            QStringList({S("room"), S("browser"), S("third"), S("url"), S("os")}));

  QByteArray rec = Zeros(1040);
  PutText(rec, 0, S("folder"));
  PutText(rec, 520, S("a.wav|b.wav"));
  // The '|' in the file text is read back as-is, not split.
  const RecordingRecord r = RecordingRecord::Read(rec);
  EXPECT_EQ(r.Folder, S("folder"));
  EXPECT_EQ(r.File, S("a.wav|b.wav"));
}

// ---- texts -------------------------------------------------------------------------------

// A text that fills its whole slot without a zero ends at the slot, not in the next field.
TEST(CopyDataRecords, UnterminatedTextsStopAtTheirSlot) {
  // Kind 2 sits between two full slots and must survive both reads.
  QByteArray b = ViewerBytes({}, 2, {}, {});
  PutText(b, 0, QString(68, u'G'));     // GUID slot full, no zero
  // The name's 128 units end exactly where the code slot begins, so a reader that runs on would
  // pick up 'C' units.
  PutText(b, 140, QString(128, u'N'));  // name slot full; the code slot follows directly
  // The code slot ends at byte 676, the end of the block, so running on here would read past the
  // block.
  PutText(b, 396, QString(140, u'C'));  // code slot full up to the record's end
  const ViewerInfo v = ViewerInfo::Read(b);
  EXPECT_EQ(v.GUID, QString(68, u'G'));
  EXPECT_EQ(v.Kind, 2);
  EXPECT_EQ(v.CustomerName, QString(128, u'N'));
  EXPECT_EQ(v.ConnCode, QString(140, u'C'));

  // Each unit is 0x7878, never zero, so every field comes back at its full slot length: 24, 200
  // and 256.
  QByteArray share = Zeros(960, 'x');  // no zero anywhere: every slot is read to its end
  const ShareNoticeRecord s = ShareNoticeRecord::Read(share);
  EXPECT_EQ(s.RequesterID.size(), 24);
  EXPECT_EQ(s.RequesterName.size(), 200);
  EXPECT_EQ(s.RoomID.size(), 256);
}

// Writing cuts to the slot less one unit so the zero fits, never splits a surrogate pair, and
// leaves nothing of the cut text behind.
TEST(CopyDataRecords, LongTextsAreCutToTheSlotLessOneAndZeroFilled) {
  ShareNoticeRecord r;
  // 30 units into a 24-unit slot keeps 23 'i' and the zero.
  r.RequesterID = QString(30, u'i');  // 24-unit slot
  // 198 'n' plus a pair makes 200 units. The cut to 199 would leave the high surrogate alone at
  // unit 198, so the pair is dropped whole and units 198 and 199 are zero.
  r.RequesterName = QString(198, u'n') + QString::fromUtf16(u"\U0001F600");  // pair across the cut
  // 300 units into 256 keeps 255 and the zero.
  r.RoomID = QString(300, u'r');
  const QByteArray b = r.Write();
  ASSERT_EQ(b.size(), 960);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(UnitAt(b, 0 + 2 * i), u'i');
  EXPECT_EQ(UnitAt(b, 0 + 2 * 23), 0);  // the last unit of the slot is the terminator
  EXPECT_EQ(UnitAt(b, 48), u'n');       // next field starts clean at its own offset
  EXPECT_EQ(UnitAt(b, 48 + 2 * 197), u'n');
  EXPECT_EQ(UnitAt(b, 48 + 2 * 198), 0);  // no high surrogate left alone at unit 198
  EXPECT_EQ(UnitAt(b, 48 + 2 * 199), 0);
  EXPECT_EQ(UnitAt(b, 448 + 2 * 254), u'r');
  EXPECT_EQ(UnitAt(b, 448 + 2 * 255), 0);

  const ShareNoticeRecord back = ShareNoticeRecord::Read(b);
  // Read back, each field has the length it was cut to: 23, 198 and 255.
  EXPECT_EQ(back.RequesterID, QString(23, u'i'));
  EXPECT_EQ(back.RequesterName, QString(198, u'n'));
  EXPECT_EQ(back.RoomID, QString(255, u'r'));

  // A pair that fits whole stays whole.
  ShareNoticeRecord fits;
  // "ab" plus a pair is 4 units, well under the 24-unit limit.
  fits.RequesterID = S("ab") + QString::fromUtf16(u"\U0001F600");
  EXPECT_EQ(ShareNoticeRecord::Read(fits.Write()).RequesterID, fits.RequesterID);

  // The header's key: 64 units, so 63 characters and the zero.
  const QByteArray h = BuildBlock(0, QString(80, u'k'));
  EXPECT_EQ(UnitAt(h, 8 + 2 * 62), u'k');
  EXPECT_EQ(UnitAt(h, 8 + 2 * 63), 0);
}

// ---- decoding blocks ---------------------------------------------------------------------

TEST(CopyDataDecode, BlocksOfEverySize) {
  const QByteArray viewer = ViewerBytes(kGuid, 8, S("Kim"), S("777"));
  QByteArray chat = Zeros(768);
  PutText(chat, 0, S("ROOM-2"));
  PutText(chat, 256, S("CG"));
  PutText(chat, 512, S("Chat Customer"));
  QByteArray remote = Zeros(1024 + 20);
  PutText(remote, 0, S("info"));
  PutText(remote, 1024, S("1.2.3.4"));

  struct Case {
    const char* name;
    uint32_t id;
    QByteArray block;
    DecodeStatus status;
    std::function<void(const Decoded&)> check;
  };
  // A headed message is Ok only with 136 header bytes plus the record's fixed size. Malformed
  // examples: the ready message with nothing, with the header alone, or 675 of 676 record bytes;
  // 40 bytes for chat ready; 767 of 768 for chat closed; 23 of 24 for the CRM code; 1039 of 1040
  // for sound close; the voice message with no payload. Ids outside the known set, or meant only
  // for peers, are Ignored.
  const std::vector<Case> cases = {
      {"ready, whole", 1302, Header(676, S("ROOM-1")) + viewer, DecodeStatus::Ok,
       [](const Decoded& d) {
         ASSERT_NE(d.Get<ViewerInfo>(), nullptr);
         EXPECT_EQ(d.Key(), S("ROOM-1"));
         EXPECT_EQ(d.Get<ViewerInfo>()->GUID, kGuid);
         EXPECT_EQ(d.Get<ViewerInfo>()->ListKind(), 8);
         // The header's 676 matches what arrived, so the payload is the whole record and no note
         // is set.
         EXPECT_EQ(d.payload.size(), 676);
         EXPECT_TRUE(d.note.isEmpty());
       }},
      {"ready, empty block", 1302, {}, DecodeStatus::Malformed, nullptr},
      {"ready, header only", 1302, Header(676), DecodeStatus::Malformed, nullptr},
      {"ready, one byte short", 1302, (Header(676) + viewer).left(136 + 675), DecodeStatus::Malformed, nullptr},
      {"connect, 135 bytes", 1304, Zeros(135), DecodeStatus::Malformed, nullptr},
      {"close, header claims more than arrived", 1306, Header(100000, S("R")) + viewer, DecodeStatus::Ok,
       [](const Decoded& d) {
         // The header claims 100000 but only 676 bytes follow, so the payload is cut to what
         // arrived and a note records the mismatch.
         EXPECT_EQ(d.payload.size(), 676);
         EXPECT_EQ(d.Get<ViewerInfo>()->ConnCode, S("777"));
         EXPECT_FALSE(d.note.isEmpty());
       }},
      {"session close, header claims less: fields past the payload are empty", 1318,
       Header(140, S("R")) + viewer, DecodeStatus::Ok,
       [](const Decoded& d) {
         // A 140-byte payload covers the GUID (0–136) and the kind (136–140); name and code lie
         // past it and read empty.
         EXPECT_EQ(d.payload.size(), 140);
         EXPECT_EQ(d.Get<ViewerInfo>()->GUID, kGuid);
         EXPECT_EQ(d.Get<ViewerInfo>()->Kind, 8);
         EXPECT_TRUE(d.Get<ViewerInfo>()->CustomerName.isEmpty());
         EXPECT_TRUE(d.Get<ViewerInfo>()->ConnCode.isEmpty());
       }},
      {"connect, PC kind for anything but 8 and 32", 1304, Header(676) + ViewerBytes(kGuid, 5, {}, {}),
       DecodeStatus::Ok, [](const Decoded& d) { EXPECT_EQ(d.Get<ViewerInfo>()->ListKind(), 2); }},
      {"unterminated key", 1202, Header(0, QString(64, u'K')), DecodeStatus::Ok,
       [](const Decoded& d) { EXPECT_EQ(d.Key(), QString(64, u'K')); }},
      {"chat ready, short of a header", 1202, Zeros(40), DecodeStatus::Malformed, nullptr},
      {"chat connect: the record stands where the header would", 1209, chat, DecodeStatus::Ok,
       [](const Decoded& d) {
         // Chat connect carries no header: the 768 bytes are the record itself.
         EXPECT_FALSE(d.hasHeader);
         const auto* c = d.Get<ChatSessionRecord>();
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->RoomID, S("ROOM-2"));
         EXPECT_EQ(c->ChatGUID, S("CG"));
         EXPECT_EQ(c->CustomerName, S("Chat Customer"));
       }},
      {"chat closed, 767 bytes", 1210, chat.left(767), DecodeStatus::Malformed, nullptr},
      {"remote info, address to the end of the payload", 1308, Header(1044, S("R")) + remote, DecodeStatus::Ok,
       [](const Decoded& d) {
         // The header length of 1044 covers the whole address, so it reads up to its zero unit.
         EXPECT_EQ(d.Get<RemoteInfoRecord>()->Information, S("info"));
         EXPECT_EQ(d.Get<RemoteInfoRecord>()->Address, S("1.2.3.4"));
       }},
      {"remote info, address unterminated and cut by the header's length", 1308,
       Header(1024 + 6) + remote, DecodeStatus::Ok,
       [](const Decoded& d) { EXPECT_EQ(d.Get<RemoteInfoRecord>()->Address, S("1.2")); }},
      {"remote info, header length ends before the address", 1308, Header(4) + remote, DecodeStatus::Ok,
       [](const Decoded& d) {
         // A 4-byte payload gives "in" (2 units) for the information and nothing for the address.
         EXPECT_EQ(d.Get<RemoteInfoRecord>()->Address, QString());
         EXPECT_EQ(d.Get<RemoteInfoRecord>()->Information, S("in"));
       }},
      {"remote info, shorter than the information slot", 1308, Header(1000) + remote.left(1000),
       DecodeStatus::Malformed, nullptr},
      {"crm code, gate address with an odd last byte", 1315,
       [] {
         // 31 bytes: a 24-byte code slot, then 7 bytes. Those hold 3 whole units ("gat") and one
         // stray byte, which is dropped.
         QByteArray p = Zeros(24 + 7);
         PutText(p, 0, S("CODE"));
         PutText(p, 24, S("gat"));  // 6 bytes, then one stray byte
         // Byte 30 is the odd seventh byte after the code slot.
         p[30] = 'x';
         return Header(31) + p;
       }(),
       DecodeStatus::Ok,
       [](const Decoded& d) {
         EXPECT_EQ(d.Get<CrmConnRecord>()->szConnCode, S("CODE"));
         EXPECT_EQ(d.Get<CrmConnRecord>()->szGateURL, S("gat"));
       }},
      {"crm code, 23 bytes", 1315, Header(23) + Zeros(23), DecodeStatus::Malformed, nullptr},
      {"screen close", 1333,
       [] {
         QByteArray p = Zeros(1040);
         // Only the file slot at 520 is filled; the folder stays empty.
         PutText(p, 520, S("a.avi"));
         return Header(1040) + p;
       }(),
       DecodeStatus::Ok, [](const Decoded& d) { EXPECT_EQ(d.Get<RecordingRecord>()->File, S("a.avi")); }},
      {"sound close, one byte short", 1353, Header(1039) + Zeros(1039), DecodeStatus::Malformed, nullptr},
      {"voice on", 1334,
       [] {
         QByteArray p = Zeros(4);
         // Any nonzero value reads as On(); 3 is used here, and the writer test uses 1.
         PutI32(p, 0, 3);
         return Header(4, S("ROOM-1")) + p;
       }(),
       DecodeStatus::Ok, [](const Decoded& d) { EXPECT_TRUE(d.Get<VoiceChatState>()->On()); }},
      {"voice without payload", 1334, Header(0), DecodeStatus::Malformed, nullptr},
      // The second console sends 1102 without any block; nothing of it is read.
      {"activate, empty block", 1102, {}, DecodeStatus::Ok,
       [](const Decoded& d) { EXPECT_TRUE(std::holds_alternative<std::monostate>(d.record)); }},
      {"agent check, 3 bytes", 1301, Zeros(3), DecodeStatus::Ok, nullptr},
      {"re-prepare, header", 1330, Header(0), DecodeStatus::Ok, nullptr},
      {"no-header range", 2050, Zeros(10), DecodeStatus::Ignored, nullptr},
      {"unknown identifier", 4242, Header(676) + viewer, DecodeStatus::Ignored, nullptr},
      {"console-only identifier sent to the console", 1331, Header(676) + viewer, DecodeStatus::Ignored, nullptr},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The id is echoed back whatever the status. A non-Ok result must carry a reason and hold no
    // record; the check function runs only on Ok results.
    const Decoded d = DecodeCopyData(c.id, c.block);
    EXPECT_EQ(d.id, c.id);
    EXPECT_EQ(static_cast<int>(d.status), static_cast<int>(c.status)) << d.reason.toStdString();
    if (c.status != DecodeStatus::Ok) {
      EXPECT_FALSE(d.reason.isEmpty());
      EXPECT_TRUE(std::holds_alternative<std::monostate>(d.record));
    }
    if (c.check && d.Ok()) c.check(d);
  }
}

// The messages the console sends, as a viewer or chat program decodes them.
TEST(CopyDataDecode, PeerSideRecords) {
  // Only the requester name is set, at byte 48.
  QByteArray notice = Zeros(960);
  PutText(notice, 48, S("Requester"));
  QByteArray text = Zeros(512);
  PutText(text, 0, S("file.txt"));

  const Decoded share = DecodePeerCopyData(1005, Header(960) + notice);
  ASSERT_TRUE(share.Ok());
  EXPECT_EQ(share.Get<ShareNoticeRecord>()->RequesterName, S("Requester"));
  EXPECT_EQ(DecodePeerCopyData(1001, Header(960) + notice).status, DecodeStatus::Malformed);  // needs 2048
  // The notice-text message carries one 512-byte slot.
  EXPECT_EQ(DecodePeerCopyData(1314, Header(512) + text).Get<NoticeTextRecord>()->Text, S("file.txt"));
  // The customer-connect record needs 3072 bytes; 3071 is one short.
  EXPECT_EQ(DecodePeerCopyData(1312, Header(3071) + Zeros(3071)).status, DecodeStatus::Malformed);
  // The prepared-viewer ready message reaches peers with a viewer record, while the console-side
  // decoder ignores the same id.
  EXPECT_EQ(DecodePeerCopyData(1331, Header(676) + ViewerBytes(kGuid, 0, {}, {})).Get<ViewerInfo>()->GUID, kGuid);
  // Close and activate carry the header alone.
  EXPECT_TRUE(DecodePeerCopyData(1306, Header(0)).Ok());
  EXPECT_TRUE(DecodePeerCopyData(1204, Header(0)).Ok());
  EXPECT_TRUE(DecodePeerCopyData(1104, Header(0)).Ok());
  // The viewer-ready message is one the console receives, so the peer-side decoder ignores it.
  EXPECT_EQ(DecodePeerCopyData(1302, Header(676) + ViewerBytes(kGuid, 0, {}, {})).status, DecodeStatus::Ignored);
}

// Any bytes at any size up to past the largest record: decoding never reads outside the block
// and says Malformed exactly when the block is shorter than the header and the record.
TEST(CopyDataDecode, ArbitraryBytesNeverBreakTheDecoder) {
  struct Need {
    uint32_t id;
    int bytes;
  };
  // Bytes needed for Ok: 136 alone for chat ready, 768 for the bare chat records, header plus the
  // fixed record for the rest, and 0 for ids that read nothing. The largest is 136 + 1040 = 1176.
  const Need needs[] = {{1202, 136},        {1209, 768},        {1210, 768},  {1302, 136 + 676},
                        {1304, 136 + 676},  {1306, 136 + 676},  {1308, 136 + 1024}, {1315, 136 + 24},
                        {1318, 136 + 676},  {1333, 136 + 1040}, {1334, 136 + 4},    {1353, 136 + 1040},
                        {1102, 0},          {1106, 0},          {1201, 0},          {1301, 0},
                        {1330, 0}};
  QByteArray noise(3300, '\0');
  // A xorshift generator with a fixed seed, so the same noise, and any failure, comes back on
  // every run.
  uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  for (const Need& n : needs) {
    // Every prefix length from 0 to 3300, well past the largest need in the table.
    for (int size = 0; size <= noise.size(); ++size) {
      const QByteArrayView block(noise.constData(), size);
      const Decoded d = DecodeCopyData(n.id, block);
      // Ok must flip exactly at the needed size, in both directions.
      ASSERT_EQ(d.Ok(), size >= n.bytes) << n.id << " at " << size;
      if (d.hasHeader) {
        // Whatever the random header claims, the payload stays within both the bytes after the
        // header and the declared length.
        EXPECT_LE(d.payload.size(), size - 136);
        EXPECT_LE(d.payload.size(), static_cast<qsizetype>(d.header.length));
      }
    }
  }
}
