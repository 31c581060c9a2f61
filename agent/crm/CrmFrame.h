#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// The frame of the CRM pipe: "CMDS", then command, sequence and data length as little-endian
// uint32, then the data (an ANSI text with its terminating zero). Pure code over bytes, so the
// server, the bridge library, the tests and the fuzzer share one reader. See docs/crm-bridge.md.
namespace hv::crm {

inline constexpr int kHeaderSize = 16;
inline constexpr int kMaxMessage = 32768;  // a request frame, and an answer, at most this long

enum Command : uint32_t { kRunViewer = 206, kGetStatus = 224, kGetReadyType = 250 };

struct Frame {
  uint32_t command = 0;
  uint32_t sequence = 0;
  uint32_t length = 0;  // as declared
  QByteArray text;      // the data up to its first zero byte (or the whole declared data)
};

// Why a message was refused; Ok when a frame came out.
enum class FrameError { Ok, TooShort, TooLong, BadMagic, LengthPastEnd };
const char* FrameErrorText(FrameError error);

// Reads one message. Refused: fewer than 16 bytes, more than kMaxMessage, a magic other than
// "CMDS", a declared length larger than the bytes after the header.
std::optional<Frame> ReadFrame(QByteArrayView message, FrameError* error = nullptr);

// A whole request frame; data gets its terminating zero here. Empty when it would not fit.
QByteArray WriteFrame(uint32_t command, uint32_t sequence, const QByteArray& data);

}  // namespace hv::crm
