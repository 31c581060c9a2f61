// libFuzzer target: random bytes as a received SessionServer stream. The bytes are cut into
// frames twice, whole and in small uneven pieces as a socket delivers them; both must give the
// same payloads. Each payload then goes through SocketDataReceive, and the bytes once more as a
// bare payload.
#include "agent/channel/HVAgentSServer.h"
#include "agent/channel/SessionProtocol.h"
#include "tests/agent/channel/TestSupport.h"

#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using hv::sserver::FrameDecoder;

QList<QByteArray> Cut(const uint8_t* data, size_t size, bool inPieces, bool* error) {
  FrameDecoder decoder;
  QList<QByteArray> payloads;
  QByteArray payload;
  size_t pos = 0;
  while (pos < size && !decoder.HasError()) {
    const size_t piece = inPieces ? std::min<size_t>(size - pos, 1 + data[pos] % 61) : size;
    decoder.Feed(reinterpret_cast<const char*>(data + pos), qsizetype(piece));
    pos += piece;
    while (decoder.Next(payload) == FrameDecoder::Result::Frame) {
      if (payload.size() < 4 || payload.size() > hv::sserver::kMaxPayloadLength) __builtin_trap();
      payloads.append(payload);
    }
  }
  *error = decoder.HasError();
  return payloads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureApp();
  static RecordingListener listener;
  static CHVAgentSServer* channel = [] {
    auto* ch = new CHVAgentSServer(&listener);
    // Routed frames of the seed corpus name this identity (tests/fuzz/MakeCorpus.cpp).
    ch->SetIdentity(QStringLiteral("ENC123"), QStringLiteral("agent1"), QStringLiteral("G"), QStringLiteral("C"));
    return ch;
  }();
  listener.calls.clear();
  listener.customers.clear();
  listener.transfers.clear();
  listener.reconnects.clear();

  bool wholeError = false;
  bool piecesError = false;
  const QList<QByteArray> whole = Cut(data, size, false, &wholeError);
  const QList<QByteArray> pieces = Cut(data, size, true, &piecesError);
  if (whole != pieces || wholeError != piecesError) __builtin_trap();
  for (const QByteArray& payload : whole) channel->SocketDataReceive(payload);

  channel->SocketDataReceive(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  QCoreApplication::processEvents();
  return 0;
}
