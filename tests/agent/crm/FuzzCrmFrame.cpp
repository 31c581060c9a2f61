// Any bytes as one pipe message: the reader must refuse or accept without reading past them.
#include <cstddef>
#include <cstdint>

#include "agent/crm/CrmFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView message(reinterpret_cast<const char*>(data), qsizetype(size));
  hv::crm::FrameError error = hv::crm::FrameError::Ok;
  const auto frame = hv::crm::ReadFrame(message, &error);
  if (frame && (frame->text.size() > qsizetype(frame->length) || frame->text.contains('\0'))) __builtin_trap();
  return 0;
}
