/*
 * Reads and writes the fixed little-endian layouts of copy-data blocks: a header holding a value,
 * a length and a key text, followed by a record whose fields sit at fixed offsets. Texts are
 * UTF-16LE slots of a set number of units. ReadText, WriteText, ReadInt32 and WriteInt32 check
 * every bound, so short input reads as empty or zero and writes outside the buffer are skipped.
 * Each record's Read and Write mirror each other over the same offset constants, and Write starts
 * from a zero-filled buffer so unwritten bytes stay zero. RemoteInfoRecord and CrmConnRecord end
 * in an open-ended text that Write appends with its terminating zero and Read reads to the
 * payload's end.
 */
#include "agent/session/CopyDataRecords.h"

#include <QtEndian>

#include <algorithm>

namespace hv::copydata {

// A negative units value means no slot limit: the text runs to the first zero unit or the end of
// bytes. Example: 7 bytes at offset 0 give 3 units, since the odd byte is dropped. An offset at or
// past the end gives an empty text.
QString ReadText(QByteArrayView bytes, qsizetype offset, qsizetype units) {
  if (offset < 0 || offset >= bytes.size()) return {};
  qsizetype avail = (bytes.size() - offset) / 2;  // an odd last byte is no unit
  if (units >= 0) avail = std::min(avail, units);
  const char* p = bytes.data() + offset;
  qsizetype n = 0;
  while (n < avail && qFromLittleEndian<char16_t>(p + 2 * n) != 0) ++n;
  QString text(n, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (qsizetype i = 0; i < n; ++i) out[i] = qFromLittleEndian<char16_t>(p + 2 * i);
  return text;
}

// Keeps at most units-1 characters so the slot always ends in a zero unit; zero or fewer units
// give an empty text. Example: 4 units and "ab" plus a surrogate pair (4 code units) gives n=3,
// which lands after a high surrogate, so the text is cut to "ab".
QString FitText(const QString& text, qsizetype units) {
  if (units <= 0) return {};
  qsizetype n = std::min<qsizetype>(text.size(), units - 1);
  // Cutting between the halves of a surrogate pair would leave half a character behind.
  if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n);
}

// Does nothing when the slot would run past the buffer. Zero-filling the whole slot first leaves
// the terminator and all padding after the text zero, even over earlier content.
void WriteText(QByteArray& out, qsizetype offset, qsizetype units, const QString& text) {
  if (offset < 0 || units <= 0 || offset + 2 * units > out.size()) return;
  const QString fitted = FitText(text, units);
  char* p = out.data() + offset;
  std::fill(p, p + 2 * units, '\0');
  for (qsizetype i = 0; i < fitted.size(); ++i) qToLittleEndian<char16_t>(fitted.at(i).unicode(), p + 2 * i);
}

// Returns 0 unless all four bytes are present, which is how integer fields past a short payload
// read as zero.
int32_t ReadInt32(QByteArrayView bytes, qsizetype offset) {
  if (offset < 0 || offset + 4 > bytes.size()) return 0;
  return qFromLittleEndian<int32_t>(bytes.data() + offset);
}

// Does nothing when the four bytes would fall outside the buffer.
void WriteInt32(QByteArray& out, qsizetype offset, int32_t value) {
  if (offset < 0 || offset + 4 > out.size()) return;
  qToLittleEndian<int32_t>(value, out.data() + offset);
}

namespace {

// A slot text written with its terminating zero, for the texts that run to the end.
QByteArray TailText(const QString& text) {
  // The buffer holds the text plus one unit, so FitText keeps the whole text and the last unit
  // stays the terminator. Example: "abc" becomes 8 bytes.
  QByteArray out(2 * (text.size() + 1), '\0');
  WriteText(out, 0, text.size() + 1, text);
  return out;
}

}  // namespace

// ---- header ------------------------------------------------------------------------------

bool CopyDataHeader::Read(QByteArrayView block, CopyDataHeader& out) {
  // Returns false on a short block and leaves out unchanged.
  if (block.size() < kSize) return false;
  out.value = qFromLittleEndian<uint32_t>(block.data());
  out.length = qFromLittleEndian<uint32_t>(block.data() + 4);
  out.szKey = ReadText(block, kKeyOffset, kKeyUnits);
  return true;
}

// The key is cut to kKeyUnits-1 units by WriteText, so a longer key is shortened silently.
QByteArray CopyDataHeader::Write() const {
  QByteArray out(kSize, '\0');
  qToLittleEndian<uint32_t>(value, out.data());
  qToLittleEndian<uint32_t>(length, out.data() + 4);
  WriteText(out, kKeyOffset, kKeyUnits, szKey);
  return out;
}

// The header's length is always the exact payload size, so a block built here never triggers the
// decoder's length-mismatch note.
QByteArray BuildBlock(uint32_t value, const QString& key, QByteArrayView payload) {
  CopyDataHeader h;
  h.value = value;
  h.length = static_cast<uint32_t>(payload.size());
  h.szKey = key;
  QByteArray out = h.Write();
  out.append(payload.data(), payload.size());
  return out;
}

// Returns an empty view when the block cannot hold a header. It reads the declared length straight
// from bytes 4-7 and caps it at what arrived, so a huge declared value cannot reach past the
// block.
QByteArrayView PayloadOf(QByteArrayView block) {
  if (block.size() < CopyDataHeader::kSize) return {};
  const uint32_t declared = qFromLittleEndian<uint32_t>(block.data() + 4);
  const qsizetype arrived = block.size() - CopyDataHeader::kSize;
  const qsizetype n = std::min<qsizetype>(arrived, static_cast<qsizetype>(declared));
  return block.sliced(CopyDataHeader::kSize, n);
}

// ---- records -----------------------------------------------------------------------------

ViewerInfo ViewerInfo::Read(QByteArrayView p) {
  ViewerInfo r;
  r.GUID = ReadText(p, kGuidOffset, kGuidUnits);
  r.Kind = ReadInt32(p, kKindOffset);
  r.CustomerName = ReadText(p, kCustomerNameOffset, kCustomerNameUnits);
  r.ConnCode = ReadText(p, kConnCodeOffset, kConnCodeUnits);
  return r;
}

QByteArray ViewerInfo::Write() const {
  QByteArray out(kSize, '\0');
  WriteText(out, kGuidOffset, kGuidUnits, GUID);
  WriteInt32(out, kKindOffset, Kind);
  WriteText(out, kCustomerNameOffset, kCustomerNameUnits, CustomerName);
  WriteText(out, kConnCodeOffset, kConnCodeUnits, ConnCode);
  return out;
}

ChatSessionRecord ChatSessionRecord::Read(QByteArrayView p) {
  ChatSessionRecord r;
  r.RoomID = ReadText(p, kRoomIdOffset, kSlotUnits);
  r.ChatGUID = ReadText(p, kChatGuidOffset, kSlotUnits);
  r.CustomerName = ReadText(p, kCustomerNameOffset, kSlotUnits);
  return r;
}

QByteArray ChatSessionRecord::Write() const {
  QByteArray out(kSize, '\0');
  WriteText(out, kRoomIdOffset, kSlotUnits, RoomID);
  WriteText(out, kChatGuidOffset, kSlotUnits, ChatGUID);
  WriteText(out, kCustomerNameOffset, kSlotUnits, CustomerName);
  return out;
}

RemoteInfoRecord RemoteInfoRecord::Read(QByteArrayView p) {
  RemoteInfoRecord r;
  r.Information = ReadText(p, kInfoOffset, kInfoUnits);
  // The address has no slot, so it runs to its first zero or the payload's end.
  r.Address = ReadText(p, kAddressOffset, -1);
  return r;
}

QByteArray RemoteInfoRecord::Write() const {
  QByteArray out(kMinSize, '\0');
  WriteText(out, kInfoOffset, kInfoUnits, Information);
  // The fixed part is followed by the tail text, giving kMinSize + 2*(length+1) bytes in all.
  return out + TailText(Address);
}

RecordingRecord RecordingRecord::Read(QByteArrayView p) {
  RecordingRecord r;
  r.Folder = ReadText(p, kFolderOffset, kFolderUnits);
  r.File = ReadText(p, kFileOffset, kFileUnits);
  return r;
}

QByteArray RecordingRecord::Write() const {
  QByteArray out(kSize, '\0');
  WriteText(out, kFolderOffset, kFolderUnits, Folder);
  WriteText(out, kFileOffset, kFileUnits, File);
  return out;
}

CrmConnRecord CrmConnRecord::Read(QByteArrayView p) {
  CrmConnRecord r;
  r.szConnCode = ReadText(p, kConnCodeOffset, kConnCodeUnits);
  r.szGateURL = ReadText(p, kGateUrlOffset, -1);
  return r;
}

QByteArray CrmConnRecord::Write() const {
  QByteArray out(kMinSize, '\0');
  WriteText(out, kConnCodeOffset, kConnCodeUnits, szConnCode);
  return out + TailText(szGateURL);
}

// The record is a single int32 at offset 0; a payload under 4 bytes reads as state 0.
VoiceChatState VoiceChatState::Read(QByteArrayView p) { return VoiceChatState{ReadInt32(p, 0)}; }

QByteArray VoiceChatState::Write() const {
  QByteArray out(kSize, '\0');
  WriteInt32(out, 0, State);
  return out;
}

ShareNoticeRecord ShareNoticeRecord::Read(QByteArrayView p) {
  ShareNoticeRecord r;
  r.RequesterID = ReadText(p, kRequesterIdOffset, kRequesterIdUnits);
  r.RequesterName = ReadText(p, kRequesterNameOffset, kRequesterNameUnits);
  r.RoomID = ReadText(p, kRoomIdOffset, kRoomIdUnits);
  return r;
}

QByteArray ShareNoticeRecord::Write() const {
  QByteArray out(kSize, '\0');
  WriteText(out, kRequesterIdOffset, kRequesterIdUnits, RequesterID);
  WriteText(out, kRequesterNameOffset, kRequesterNameUnits, RequesterName);
  WriteText(out, kRoomIdOffset, kRoomIdUnits, RoomID);
  return out;
}

ShareInfoRecord ShareInfoRecord::Read(QByteArrayView p) {
  ShareInfoRecord r;
  r.URID = ReadText(p, kUridOffset, kUridUnits);
  r.GUID = ReadText(p, kGuidOffset, kGuidUnits);
  r.RoomID = ReadText(p, kRoomIdOffset, kRoomIdUnits);
  return r;
}

QByteArray ShareInfoRecord::Write() const {
  QByteArray out(kSize, '\0');
  WriteText(out, kUridOffset, kUridUnits, URID);
  WriteText(out, kGuidOffset, kGuidUnits, GUID);
  WriteText(out, kRoomIdOffset, kRoomIdUnits, RoomID);
  return out;
}

CustomerConnectRecord CustomerConnectRecord::Read(QByteArrayView p) {
  CustomerConnectRecord r;
  r.RoomID = ReadText(p, kRoomIdOffset, kRoomIdUnits);
  r.BrowserName = ReadText(p, kBrowserOffset, kBrowserUnits);
  r.ThirdText = ReadText(p, kThirdOffset, kThirdUnits);
  r.HelperCustomerURL = ReadText(p, kHelperUrlOffset, kHelperUrlUnits);
  r.OsName = ReadText(p, kOsOffset, kOsUnits);
  return r;
}

QByteArray CustomerConnectRecord::Write() const {
  QByteArray out(kSize, '\0');
  WriteText(out, kRoomIdOffset, kRoomIdUnits, RoomID);
  WriteText(out, kBrowserOffset, kBrowserUnits, BrowserName);
  WriteText(out, kThirdOffset, kThirdUnits, ThirdText);
  WriteText(out, kHelperUrlOffset, kHelperUrlUnits, HelperCustomerURL);
  WriteText(out, kOsOffset, kOsUnits, OsName);
  return out;
}

// The record is one text slot at offset 0 of kUnits units.
NoticeTextRecord NoticeTextRecord::Read(QByteArrayView p) { return NoticeTextRecord{ReadText(p, 0, kUnits)}; }

QByteArray NoticeTextRecord::Write() const {
  QByteArray out(kSize, '\0');
  WriteText(out, 0, kUnits, Text);
  return out;
}

// Each number is read only when all its bytes are present; otherwise the field keeps its default.
ChatViewerReadyRecord ChatViewerReadyRecord::Read(QByteArrayView b) {
  ChatViewerReadyRecord r;
  if (b.size() >= kRequestOffset + 2) r.RequestNumber = qFromLittleEndian<uint16_t>(b.data() + kRequestOffset);
  if (b.size() >= kWindowOffset + 4) r.Window = qFromLittleEndian<uint32_t>(b.data() + kWindowOffset);
  r.ConnCode = ReadText(b, kConnCodeOffset, kConnCodeUnits);
  return r;
}

QByteArray ChatViewerReadyRecord::Write() const {
  QByteArray out(kSize, '\0');
  qToLittleEndian<uint16_t>(RequestNumber, out.data() + kRequestOffset);
  qToLittleEndian<uint32_t>(Window, out.data() + kWindowOffset);
  WriteText(out, kConnCodeOffset, kConnCodeUnits, ConnCode);
  return out;
}

}  // namespace hv::copydata
