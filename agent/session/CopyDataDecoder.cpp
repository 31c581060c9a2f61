/*
 * Turns a copy-data identifier and its raw block into a Decoded value by looking the identifier up
 * in one of two constant tables, one per direction, then checking the block against the shape that
 * entry declares. Each entry ties the identifier to a log name, a shape, the record size the block
 * must hold and a reader that builds the typed Record from the payload. Lookup (Find) and checking
 * (Decode) are shared: DecodeCopyData and DecodePeerCopyData differ only in the table they search.
 * CopyDataName searches the console table first, then the peer table.
 */
#include "agent/session/CopyDataDecoder.h"

#include <QtEndian>

namespace hv::copydata {

namespace {

// What a message's block holds.
enum class Shape {
  Nothing,     // the receiver reads nothing of the block, whatever its size
  HeaderOnly,  // the header's key
  Header,      // header, then a record of at least `minSize` bytes
  ChatRecord,  // a ChatSessionRecord in place of the header
};

using Reader = Record (*)(QByteArrayView);

// Wraps each record type's static Read in one plain function-pointer type, so a single table
// column can hold the readers of every record type; the returned record converts into the Record
// variant.
template <class T>
Record ReadAs(QByteArrayView bytes) {
  return T::Read(bytes);
}

// One table row. In these tables read is null for the Nothing and HeaderOnly rows. Decode guards
// the call for Header rows but calls it unguarded for ChatRecord rows, so a ChatRecord row must
// carry a reader.
struct Entry {
  uint32_t id;
  const char* name;
  Shape shape;
  int minSize;         // bytes the record needs after the header (Header, ChatRecord)
  const char* record;  // the record's name for the log
  Reader read;
};

// Messages the console's main window handles.
constexpr Entry kToConsole[] = {
    {RM_AGENT_ACTIVATE, "RM_AGENT_ACTIVATE", Shape::Nothing, 0, nullptr, nullptr},
    {RM_AGENT_SESSION_REJECTED, "RM_AGENT_SESSION_REJECTED", Shape::Nothing, 0, nullptr, nullptr},
    {RM_CHAT_AGENT_CHECK, "RM_CHAT_AGENT_CHECK", Shape::Nothing, 0, nullptr, nullptr},
    {RM_CHAT_READY, "RM_CHAT_READY", Shape::HeaderOnly, 0, nullptr, nullptr},
    {RM_CHAT_CONNECT_HV60, "RM_CHAT_CONNECT_HV60", Shape::ChatRecord, ChatSessionRecord::kSize, "ChatSessionRecord",
     &ReadAs<ChatSessionRecord>},
    {RM_CHAT_CLOSED_HV60, "RM_CHAT_CLOSED_HV60", Shape::ChatRecord, ChatSessionRecord::kSize, "ChatSessionRecord",
     &ReadAs<ChatSessionRecord>},
    {RM_VIEWER_AGENT_CHECK, "RM_VIEWER_AGENT_CHECK", Shape::Nothing, 0, nullptr, nullptr},
    {RM_VIEWER_READY, "RM_VIEWER_READY", Shape::Header, ViewerInfo::kSize, "ViewerInfo", &ReadAs<ViewerInfo>},
    {RM_VIEWER_CONNECT, "RM_VIEWER_CONNECT", Shape::Header, ViewerInfo::kSize, "ViewerInfo", &ReadAs<ViewerInfo>},
    {RM_VIEWER_CLOSE, "RM_VIEWER_CLOSE", Shape::Header, ViewerInfo::kSize, "ViewerInfo", &ReadAs<ViewerInfo>},
    {RM_VIEWER_REMOTEINFO, "RM_VIEWER_REMOTEINFO", Shape::Header, RemoteInfoRecord::kMinSize, "RemoteInfoRecord",
     &ReadAs<RemoteInfoRecord>},
    {RM_VIEWER_CRM_CONNCODE, "RM_VIEWER_CRM_CONNCODE", Shape::Header, CrmConnRecord::kMinSize, "CrmConnRecord",
     &ReadAs<CrmConnRecord>},
    {RM_VIEWER_SESSION_CLOSE, "RM_VIEWER_SESSION_CLOSE", Shape::Header, ViewerInfo::kSize, "ViewerInfo",
     &ReadAs<ViewerInfo>},
    {RM_VIEWER_RE_PREPARE, "RM_VIEWER_RE_PREPARE", Shape::Nothing, 0, nullptr, nullptr},
    {RM_VIEWER_SCREEN_CLOSE, "RM_VIEWER_SCREEN_CLOSE", Shape::Header, RecordingRecord::kSize, "RecordingRecord",
     &ReadAs<RecordingRecord>},
    {RM_VIEWER_VOICECHAT, "RM_VIEWER_VOICECHAT", Shape::Header, VoiceChatState::kSize, "voice state",
     &ReadAs<VoiceChatState>},
    {RM_REMOTECAM_SOUND_CLOSE, "RM_REMOTECAM_SOUND_CLOSE", Shape::Header, RecordingRecord::kSize, "RecordingRecord",
     &ReadAs<RecordingRecord>},
};

// Messages the console sends to a viewer or chat program.
constexpr Entry kToPeer[] = {
    {kShareInfo319, "share info (319)", Shape::Header, ShareInfoRecord::kSize, "ShareInfoRecord",
     &ReadAs<ShareInfoRecord>},
    {kShareNotice317, "share notice (317)", Shape::Header, ShareNoticeRecord::kSize, "ShareNoticeRecord",
     &ReadAs<ShareNoticeRecord>},
    {kShareNotice318, "share notice (318)", Shape::Header, ShareNoticeRecord::kSize, "ShareNoticeRecord",
     &ReadAs<ShareNoticeRecord>},
    {kTransferInfo368, "transfer info (368)", Shape::Header, ShareInfoRecord::kSize, "ShareInfoRecord",
     &ReadAs<ShareInfoRecord>},
    {kTransferNotice366, "transfer notice (366)", Shape::Header, ShareNoticeRecord::kSize, "ShareNoticeRecord",
     &ReadAs<ShareNoticeRecord>},
    {kTransferNotice367, "transfer notice (367)", Shape::Header, ShareNoticeRecord::kSize, "ShareNoticeRecord",
     &ReadAs<ShareNoticeRecord>},
    {RM_AGENT_ACTIVATE, "RM_AGENT_ACTIVATE", Shape::Nothing, 0, nullptr, nullptr},
    {kActivateProgram, "activate", Shape::Nothing, 0, nullptr, nullptr},
    {kCloseChat, "RM_CHAT_CLOSE", Shape::Nothing, 0, nullptr, nullptr},
    {kCloseViewer, "close viewer", Shape::Nothing, 0, nullptr, nullptr},
    {kCustomerConnect, "customer connect", Shape::Header, CustomerConnectRecord::kSize, "CustomerConnectRecord",
     &ReadAs<CustomerConnectRecord>},
    {kCustomerPreparing, "customer preparing", Shape::Header, NoticeTextRecord::kSize, "progress text",
     &ReadAs<NoticeTextRecord>},
    {kCustomerDownloadFile, "customer download", Shape::Header, NoticeTextRecord::kSize, "file name",
     &ReadAs<NoticeTextRecord>},
    {kRequestRejectedType3, "request rejected (type 3)", Shape::Nothing, 0, nullptr, nullptr},
    {kRequestCancelled, "request cancelled", Shape::Nothing, 0, nullptr, nullptr},
    {kRequestRejected, "request rejected", Shape::Nothing, 0, nullptr, nullptr},
    {kPreparedViewerReady, "prepared viewer ready", Shape::Header, ViewerInfo::kSize, "ViewerInfo",
     &ReadAs<ViewerInfo>},
};

// Linear search in which the first match wins. Each call sees only one table, so an identifier can
// decode differently by direction: kCloseViewer equals RM_VIEWER_CLOSE, a Header row in kToConsole
// but a Nothing row in kToPeer.
template <size_t N>
const Entry* Find(const Entry (&table)[N], uint32_t id) {
  for (const Entry& e : table)
    if (e.id == id) return &e;
  return nullptr;
}

// Gives the entry's log name followed by its identifier in parentheses, for reason and note texts.
QString Name(const Entry& e) { return QStringLiteral("%1 (%2)").arg(QLatin1String(e.name)).arg(e.id); }

// A null entry means the table has no row for id. The reason then separates the headerless range
// kNoHeaderFirst..kNoHeaderLast, inclusive at both ends, from any other unknown identifier; both
// are Ignored.
Decoded Decode(const Entry* e, uint32_t id, QByteArrayView block) {
  Decoded d;
  d.id = id;
  if (!e) {
    d.status = DecodeStatus::Ignored;
    d.reason = id >= kNoHeaderFirst && id <= kNoHeaderLast
                   ? QStringLiteral("copy-data %1 (%2 bytes) carries no header and is not handled").arg(id).arg(block.size())
                   : QStringLiteral("copy-data %1 (%2 bytes) is not a known identifier").arg(id).arg(block.size());
    return d;
  }
  switch (e->shape) {
    case Shape::Nothing:
      break;
    case Shape::HeaderOnly:
    case Shape::Header: {
      // For HeaderOnly, minSize is 0, so only a full header is needed. For Header, the header and
      // the record's minimum must both have arrived, whatever length the header declares.
      const qsizetype need = CopyDataHeader::kSize + e->minSize;
      if (block.size() < need) {
        d.status = DecodeStatus::Malformed;
        d.reason = e->shape == Shape::HeaderOnly
                       ? QStringLiteral("copy-data %1: block of %2 bytes is shorter than the %3-byte header")
                             .arg(Name(*e))
                             .arg(block.size())
                             .arg(CopyDataHeader::kSize)
                       : QStringLiteral("copy-data %1: block of %2 bytes is shorter than the %3-byte header and the "
                                        "%4-byte %5")
                             .arg(Name(*e))
                             .arg(block.size())
                             .arg(CopyDataHeader::kSize)
                             .arg(e->minSize)
                             .arg(QLatin1String(e->record));
        return d;
      }
      // Read's result is not checked because the size test above already guarantees a full header.
      CopyDataHeader::Read(block, d.header);
      d.hasHeader = true;
      // PayloadOf takes the smaller of the declared length and what arrived. Example: a header
      // declaring 40 bytes with 100 arriving gives a 40-byte payload and the note "40 payload
      // bytes, 100 arrived; 40 used". A declared length below minSize hands the reader a short
      // view, and its later fields read empty or zero.
      const QByteArrayView payload = PayloadOf(block);
      const qsizetype arrived = block.size() - CopyDataHeader::kSize;
      if (static_cast<qsizetype>(d.header.length) != arrived)
        d.note = QStringLiteral("copy-data %1: header declares %2 payload bytes, %3 arrived; %4 used")
                     .arg(Name(*e))
                     .arg(d.header.length)
                     .arg(arrived)
                     .arg(payload.size());
      // Decoded keeps its own copy of the payload, so it stays usable after the caller's block is
      // gone.
      d.payload = payload.toByteArray();
      if (e->read) d.record = e->read(payload);
      break;
    }
    // A ChatRecord block has no header, so minSize is compared against the whole block. Only the
    // first minSize bytes are kept and any extra bytes are dropped. hasHeader stays false, so
    // Key() returns the default header's empty key.
    case Shape::ChatRecord:
      if (block.size() < e->minSize) {
        d.status = DecodeStatus::Malformed;
        d.reason = QStringLiteral("copy-data %1: block of %2 bytes is shorter than the %3-byte %4")
                       .arg(Name(*e))
                       .arg(block.size())
                       .arg(e->minSize)
                       .arg(QLatin1String(e->record));
        return d;
      }
      // The reader below is given this stored copy rather than the caller's block.
      d.payload = block.first(e->minSize).toByteArray();
      d.record = e->read(d.payload);
      break;
  }
  // Nothing rows reach this point without any size check, so a block of any size, including zero
  // bytes, decodes as Ok with a monostate record.
  d.status = DecodeStatus::Ok;
  return d;
}

}  // namespace

Decoded DecodeCopyData(uint32_t id, QByteArrayView block) { return Decode(Find(kToConsole, id), id, block); }

Decoded DecodePeerCopyData(uint32_t id, QByteArrayView block) { return Decode(Find(kToPeer, id), id, block); }

// The console table is searched first, so an identifier present in both tables gets its console
// name. An identifier in neither table is shown as its decimal number.
QString CopyDataName(uint32_t id) {
  const Entry* e = Find(kToConsole, id);
  if (!e) e = Find(kToPeer, id);
  return e ? QLatin1String(e->name) : QString::number(id);
}

}  // namespace hv::copydata
