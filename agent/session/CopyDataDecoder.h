#pragma once

#include "agent/session/CopyDataRecords.h"
#include "platform/WindowMessages.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <variant>

// One entry point per direction that turns a copy-data identifier and its block into a typed,
// checked record, so a handler only dispatches on the identifier and never touches offsets.
//
//   const hv::copydata::Decoded d = hv::copydata::DecodeCopyData(id, block);
//   if (d.status == hv::copydata::DecodeStatus::Malformed) { HVLOG(3, "%s", qPrintable(d.reason)); return 1; }
//   if (const auto* info = d.Get<hv::copydata::ViewerInfo>()) ...;
//
// Rules (docs/copydata-records.md): a block too short for the header and the record is
// Malformed (the console answers it with 1 and does nothing); the payload is the smaller of the
// header's length and what arrived; texts stop at their slot's end or first zero; fields past
// the payload read empty. Identifiers 2000-2100 and unknown ones are Ignored (answered 1).
namespace hv::copydata {

// Identifiers the console sends (the ones it receives are in platform/WindowMessages.h).
inline constexpr uint32_t kShareInfo319 = 1001;        // ShareInfoRecord: session-share notice 319
inline constexpr uint32_t kShareNotice317 = 1002;      // ShareNoticeRecord
inline constexpr uint32_t kShareNotice318 = 1003;      // ShareNoticeRecord
inline constexpr uint32_t kTransferInfo368 = 1004;     // ShareInfoRecord: session-transfer notice 368
inline constexpr uint32_t kTransferNotice366 = 1005;   // ShareNoticeRecord
inline constexpr uint32_t kTransferNotice367 = 1006;   // ShareNoticeRecord
inline constexpr uint32_t kActivateProgram = 1104;     // no data: the agent double-clicked the item
inline constexpr uint32_t kCloseChat = RM_CHAT_CLOSE;  // 1204, no data
inline constexpr uint32_t kCloseViewer = RM_VIEWER_CLOSE;  // 1306, no data
inline constexpr uint32_t kCustomerConnect = 1312;     // CustomerConnectRecord
inline constexpr uint32_t kCustomerPreparing = 1313;   // NoticeTextRecord: preparation progress
inline constexpr uint32_t kCustomerDownloadFile = 1314;  // NoticeTextRecord: file name
inline constexpr uint32_t kRequestRejectedType3 = 1316;  // no data
inline constexpr uint32_t kRequestCancelled = 1317;    // no data
inline constexpr uint32_t kRequestRejected = 1319;     // no data
inline constexpr uint32_t kPreparedViewerReady = 1331;  // ViewerInfo of the newly ready viewer

// Messages in this range carry no header; the console handles none of them.
inline constexpr uint32_t kNoHeaderFirst = 2000;
inline constexpr uint32_t kNoHeaderLast = 2100;

enum class DecodeStatus {
  Ok,         // the record (if the message has one) is in `record`
  Malformed,  // the block cannot hold what this identifier carries; `reason` says why
  Ignored,    // an identifier this side does not handle; `reason` says which
};

using Record = std::variant<std::monostate, ViewerInfo, ChatSessionRecord, RemoteInfoRecord, RecordingRecord,
                            CrmConnRecord, VoiceChatState, ShareNoticeRecord, ShareInfoRecord,
                            CustomerConnectRecord, NoticeTextRecord>;

struct Decoded {
  uint32_t id = 0;
  DecodeStatus status = DecodeStatus::Ignored;
  QString reason;  // Malformed / Ignored: one line for the log, naming the identifier
  QString note;    // Ok: something odd but harmless (the declared length differs from what arrived)
  bool hasHeader = false;
  CopyDataHeader header;  // when hasHeader
  QByteArray payload;     // the payload as read: at most what the header declares and what arrived
  Record record;          // std::monostate for messages without data

  bool Ok() const { return status == DecodeStatus::Ok; }
  const QString& Key() const { return header.szKey; }
  template <class T>
  const T* Get() const {
    return std::get_if<T>(&record);
  }
};

// A message a viewer, a chat program or a second console sent to the console's main window.
Decoded DecodeCopyData(uint32_t id, QByteArrayView block);
// A message the console sent to a viewer or chat program (what the test programs receive).
Decoded DecodePeerCopyData(uint32_t id, QByteArrayView block);

// The identifier's name for log lines ("RM_VIEWER_READY"), or its number.
QString CopyDataName(uint32_t id);

}  // namespace hv::copydata
