// What a chat launch reads from outside: the accept answer and the shared-network payloads.
// Input: one selector byte (even: an accept answer in UTF-8; odd: a message-100 payload from a
// chat), then the bytes. Seeds: tests/fuzz/corpus/chat_payloads.
#include "agent/session/ChatLaunch.h"
#include "agent/session/SharedNetwork.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  if (data[0] % 2 == 0) {
    const QString text = QString::fromUtf8(bytes);
    const hv::session::AcceptAnswer a = hv::session::ParseAcceptAnswer(text);
    // Only an accepted answer carries session data or pages, and nothing is larger than the text.
    if (a.retCode != 100) Check(a.session.roomId.isEmpty() && a.pages.isEmpty());
    Check(a.session.roomId.size() <= text.size());
    Check(a.pages.size() <= 9);
  } else {
    const auto r = hv::session::ParseChatViewerRequest(bytes);
    if (r) {
      Check(bytes.size() % 2 == 0 && bytes.size() >= 4);
      Check(!r->roomId.isEmpty() && r->roomId.size() <= hv::session::kMaxNetRoomIdUnits);
      Check(!r->roomId.contains(QChar(0)));
      // What is read writes back to the same bytes (up to a trailing zero unit).
      Check(bytes.startsWith(hv::session::ChatViewerRequestBytes(r->requestNumber, r->roomId)));
    }
  }
  return 0;
}
