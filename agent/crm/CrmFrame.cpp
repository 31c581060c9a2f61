/*
 * Reads and writes the CRM pipe's frames as plain bytes. ReadFrame checks the size, the magic and
 * the declared length before it slices the data, and keeps the text up to the first zero.
 * WriteFrame builds the 16-byte header and appends the data with its terminating zero.
 * FrameErrorText turns a refusal into the phrase the server logs.
 */
#include "agent/crm/CrmFrame.h"

#include <QtEndian>

namespace hv::crm {

const char* FrameErrorText(FrameError error) {
  switch (error) {
    case FrameError::Ok: return "ok";
    case FrameError::TooShort: return "shorter than the 16-byte header";
    case FrameError::TooLong: return "longer than 32768 bytes";
    case FrameError::BadMagic: return "does not start with CMDS";
    case FrameError::LengthPastEnd: return "declares more data than arrived";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "unknown";
}

std::optional<Frame> ReadFrame(QByteArrayView message, FrameError* error) {
  auto fail = [error](FrameError e) -> std::optional<Frame> {
    if (error) *error = e;
    return std::nullopt;
  };
  // The size checks come first so that the magic test and the three header reads below stay inside
  // the message.
  if (message.size() < kHeaderSize) return fail(FrameError::TooShort);
  if (message.size() > kMaxMessage) return fail(FrameError::TooLong);
  if (message.first(4) != QByteArrayView("CMDS")) return fail(FrameError::BadMagic);
  const auto* p = reinterpret_cast<const uchar*>(message.data());
  Frame f;
  f.command = qFromLittleEndian<quint32>(p + 4);
  f.sequence = qFromLittleEndian<quint32>(p + 8);
  f.length = qFromLittleEndian<quint32>(p + 12);
  // Compared in 64 bits: a length near 2^32 must not wrap.
  if (qint64(f.length) > qint64(message.size()) - kHeaderSize) return fail(FrameError::LengthPastEnd);
  // Bytes after the declared length are ignored.
  QByteArrayView data = message.sliced(kHeaderSize, qsizetype(f.length));
  const qsizetype zero = data.indexOf('\0');
  // Without a zero byte the whole declared data becomes the text.
  f.text = (zero < 0 ? data : data.first(zero)).toByteArray();
  if (error) *error = FrameError::Ok;
  return f;
}

QByteArray WriteFrame(uint32_t command, uint32_t sequence, const QByteArray& data) {
  const qsizetype length = data.size() + 1;
  // The counted length includes the terminator: 32751 data bytes give 32752 = 32768 - 16 and fit,
  // while one byte more returns an empty array.
  if (length > kMaxMessage - kHeaderSize) return {};
  QByteArray out(kHeaderSize, '\0');
  auto* p = reinterpret_cast<uchar*>(out.data());
  memcpy(p, "CMDS", 4);
  qToLittleEndian<quint32>(command, p + 4);
  qToLittleEndian<quint32>(sequence, p + 8);
  qToLittleEndian<quint32>(quint32(length), p + 12);
  out.append(data);
  out.append('\0');
  return out;
}

}  // namespace hv::crm
