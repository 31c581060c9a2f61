/*
 * Tests the pipe frame with its 16-byte header: WriteFrame builds a frame and ReadFrame parses
 * one. ReadFrame returns nothing and sets a FrameError for input that is too short, has the wrong
 * magic, is too long or has a length that does not fit.
 */
#include <gtest/gtest.h>

#include <QtEndian>

#include "agent/crm/CrmFrame.h"

using namespace hv::crm;

namespace {
// Builds a header by hand: four magic bytes, then command, sequence and length as little-endian
// 32-bit values at offsets 4, 8 and 12.
QByteArray Header(const char* magic, quint32 command, quint32 sequence, quint32 length) {
  QByteArray h(magic, 4);
  h.resize(16);
  auto* p = reinterpret_cast<uchar*>(h.data());
  qToLittleEndian(command, p + 4);
  qToLittleEndian(sequence, p + 8);
  qToLittleEndian(length, p + 12);
  return h;
}
}  // namespace

TEST(CrmFrame, WrittenFrameReadsBack) {
  const QByteArray bytes = WriteFrame(kGetStatus, 0x01020304, "T-17");
  // "T-17" is written with a terminating zero: the length is 5, and the frame is 16 + 5 = 21
  // bytes.
  ASSERT_EQ(bytes.size(), 16 + 5);
  const auto f = ReadFrame(bytes);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->command, 224u);
  EXPECT_EQ(f->sequence, 0x01020304u);
  EXPECT_EQ(f->length, 5u);
  EXPECT_EQ(f->text, "T-17");
}

TEST(CrmFrame, RefusedAndAcceptedMessages) {
  struct Case {
    const char* what;
    QByteArray message;
    bool ok;
    FrameError error;
    QByteArray text;
  };
  const Case cases[] = {
      {"empty", QByteArray(), false, FrameError::TooShort, {}},
      {"magic only", QByteArray("CMDS"), false, FrameError::TooShort, {}},
      {"15 bytes", QByteArray("CMDS").append(11, '\0'), false, FrameError::TooShort, {}},
      {"wrong magic", Header("CMDX", 224, 1, 0), false, FrameError::BadMagic, {}},
      {"length past end", Header("CMDS", 224, 1, 5) + "abc", false, FrameError::LengthPastEnd, {}},
      {"length near 2^32", Header("CMDS", 224, 1, 0xFFFFFFFFu) + "abc", false, FrameError::LengthPastEnd, {}},
      {"header only, length 0", Header("CMDS", 250, 1, 0), true, FrameError::Ok, {}},
      {"no zero in data: cut at the length", Header("CMDS", 224, 1, 3) + "abcdef", true, FrameError::Ok, "abc"},
      {"text ends at the first zero", Header("CMDS", 224, 1, 6) + QByteArray("ab\0cd\0", 6), true, FrameError::Ok, "ab"},
      {"over the maximum", Header("CMDS", 224, 1, 0) + QByteArray(kMaxMessage - 15, 'x'), false, FrameError::TooLong,
       {}},
  };
  for (const Case& c : cases) {
    FrameError error = FrameError::Ok;
    const auto f = ReadFrame(c.message, &error);
    EXPECT_EQ(bool(f), c.ok) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    if (f) {
      EXPECT_EQ(f->text, c.text) << c.what;
    }
  }
}

TEST(CrmFrame, LargestRequestFitsAndOneMoreDoesNot) {
  // 16 header bytes plus the data plus its terminating zero come to exactly kMaxMessage; one more
  // data byte makes WriteFrame return an empty array.
  const QByteArray data(kMaxMessage - kHeaderSize - 1, 'a');
  const QByteArray frame = WriteFrame(kRunViewer, 7, data);
  ASSERT_EQ(frame.size(), kMaxMessage);
  const auto f = ReadFrame(frame);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->text.size(), data.size());
  EXPECT_TRUE(WriteFrame(kRunViewer, 7, data + 'a').isEmpty());
}
