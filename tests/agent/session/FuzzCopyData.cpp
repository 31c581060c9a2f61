// Random copy-data messages through both decoders. Input: the identifier as 4 little-endian
// bytes, then the block. Seeds: tests/fuzz/corpus/copydata (written by hv_copydata_corpus).
#include "agent/session/CopyDataDecoder.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <variant>

namespace {

using namespace hv::copydata;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// What the decoder promises whatever the bytes: the payload never exceeds what arrived or what
// the header declares, and a record read back from its own writing reads the same again.
void CheckDecoded(const Decoded& d, QByteArrayView block) {
  if (!d.Ok()) {
    Check(!d.reason.isEmpty());
    Check(std::holds_alternative<std::monostate>(d.record));
    return;
  }
  if (d.hasHeader) {
    Check(d.payload.size() <= block.size() - CopyDataHeader::kSize);
    Check(d.payload.size() <= static_cast<qsizetype>(d.header.length));
    Check(d.header.szKey.size() <= CopyDataHeader::kKeyUnits);
  }
  std::visit(
      [](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (!std::is_same_v<T, std::monostate>) {
          const QByteArray once = r.Write();
          const QByteArray twice = T::Read(once).Write();
          Check(once == twice);
        }
      },
      d.record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t id = qFromLittleEndian<uint32_t>(data);
  const QByteArrayView block(reinterpret_cast<const char*>(data) + 4, static_cast<qsizetype>(size - 4));
  CheckDecoded(DecodeCopyData(id, block), block);
  CheckDecoded(DecodePeerCopyData(id, block), block);
  return 0;
}
