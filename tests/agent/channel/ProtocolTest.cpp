// Codec over bytes: payload values, frames, and the three messages the console sends.
#include "common/AnsiCodec.h"
#include "platform/LogSink.h"
#include "agent/channel/PacketBuffer.h"
#include "agent/channel/SessionProtocol.h"

#include <gtest/gtest.h>

#include <QList>
#include <QtEndian>

using namespace hv::sserver;

namespace {

// Four bytes, little-endian, as the channel's integer fields are written.
QByteArray Int32(int32_t v) {
  QByteArray b(4, '\0');
  qToLittleEndian<int32_t>(v, b.data());
  return b;
}
// A text as the protocol carries it: the byte count as a 32-bit word, then the bytes with no
// terminator. "G1" becomes the word 2 followed by two bytes.
QByteArray Ansi(const QByteArray& s) { return Int32(static_cast<int32_t>(s.size())) + s; }

}  // namespace

// Login layout: command 30100, the banner text, the integer 100, then identity, login id, group,
// center and logout page in that order. Hex compare makes a mismatch readable byte by byte.
TEST(SessionProtocol, LoginPayloadIsByteExact) {
  const QByteArray got = MakeLoginPayload({QStringLiteral("ENC123"), QStringLiteral("agent1"), QStringLiteral("G1"),
                                           QStringLiteral("C9"), QStringLiteral("http://x/lo?encurid=E")});
  const QByteArray want = Int32(30100) + Ansi("Kestrix SessionServer For Agnet 3.0") + Int32(100) + Ansi("ENC123") +
                          Ansi("agent1") + Ansi("G1") + Ansi("C9") + Ansi("http://x/lo?encurid=E");
  EXPECT_EQ(got.toHex(), want.toHex());
}

TEST(SessionProtocol, KeepAliveAndAckAreByteExact) {
  // The keep-alive text embeds the counter followed by "l".
  EXPECT_EQ(MakeKeepAlivePayload(123456).toHex(), (Int32(30200) + Ansi("Session Keep - 123456l")).toHex());
  EXPECT_EQ(MakeAckPayload(kCmdAck, kResultOk).toHex(), (Int32(30301) + Int32(100)).toHex());
  // With data: base64 of (int32 code, raw bytes) as an ANSI text.
  const QByteArray data = MakeAckPayload(30301, 100, 7, QByteArray("ab"));
  const QByteArray b64 = (Int32(7) + QByteArray("ab")).toBase64();
  EXPECT_EQ(data.toHex(), (Int32(30301) + Int32(100) + Ansi(b64)).toHex());
}

TEST(SessionProtocol, FrameHasLengthWordAndMaskedPayload) {
  const QByteArray payload = Int32(30301) + Int32(100);
  const QByteArray frame = EncodeFrame(payload);
  // A 4-byte length word plus the 8-byte payload: command word and result word.
  ASSERT_EQ(frame.size(), 12);
  EXPECT_EQ(qFromLittleEndian<int32_t>(frame.constData()), 4);  // payload length - 4
  for (int i = 0; i < payload.size(); ++i)
    EXPECT_EQ(static_cast<uint8_t>(frame[4 + i]), static_cast<uint8_t>(payload[i]) ^ kPayloadMask);
}

TEST(SessionProtocol, DecoderReassemblesFramesFedOneByteAtATime) {
  const QByteArray p1 = MakeKeepAlivePayload(1);
  const QByteArray p2 = MakeAckPayload(30301, 100);
  const QByteArray stream = EncodeFrame(p1) + EncodeFrame(p2);
  FrameDecoder d;
  QList<QByteArray> got;
  // Every byte is fed on its own, and Next is drained after each, so frames split across length
  // word, command word and text must all be reassembled.
  for (char c : stream) {
    d.Feed(&c, 1);
    QByteArray p;
    while (d.Next(p) == FrameDecoder::Result::Frame) got.append(p);
  }
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0], p1);
  EXPECT_EQ(got[1], p2);
  // Nothing is left over after the second frame.
  EXPECT_EQ(d.Buffered(), 0);
}

// The length word is the payload length minus 4, so its accepted range runs from 0 to
// kMaxPayloadLength - 4. One more, negatives and INT32_MAX are rejected from the word alone: Next
// returns Error at once rather than NeedMore.
TEST(SessionProtocol, DecoderRefusesLengthsOutOfRangeBeforeWaiting) {
  struct Case {
    int32_t word;
    bool ok;
  } cases[] = {{-1, false}, {INT32_MIN, false}, {kMaxPayloadLength - 3, false}, {INT32_MAX, false},
               {0, true}, {kMaxPayloadLength - 4, true}};
  for (const Case& c : cases) {
    FrameDecoder d;
    d.Feed(Int32(c.word));
    QByteArray p;
    const auto r = d.Next(p);
    EXPECT_EQ(r, c.ok ? FrameDecoder::Result::NeedMore : FrameDecoder::Result::Error)
        << c.word;
    if (!c.ok) {
      // The rejected word is kept for reporting.
      EXPECT_EQ(d.BadLength(), c.word);
      // Once broken the stream stays broken and nothing more is buffered.
      d.Feed(QByteArray(1000, 'x'));
      EXPECT_EQ(d.Buffered(), 0);
      EXPECT_EQ(d.Next(p), FrameDecoder::Result::Error);
    }
  }
  // A zero length word is a payload of only the command word.
  FrameDecoder d;
  d.Feed(EncodeFrame(Int32(30200)));
  QByteArray p;
  ASSERT_EQ(d.Next(p), FrameDecoder::Result::Frame);
  EXPECT_EQ(p, Int32(30200));
}

TEST(PacketBuffer, CapacityRulesForAnsiAndUtf16) {
  PacketBuffer w;
  // 600 characters each, more than the capacities the reader gives below, so both reads are cut.
  w.WriteAnsi(QString(600, QLatin1Char('a')));
  w.WriteUtf16(QString(600, QChar(0xAC00)));  // Hangul: two bytes each in UTF-16
  w.WriteUtf16(QStringLiteral("abc"));
  w.WriteInt(42);
  PacketBuffer r(w.Bytes());
  QString ansi, wide, small;
  int32_t tail = 0;
  ASSERT_TRUE(r.ReadAnsi(ansi, 256));
  EXPECT_EQ(ansi.size(), 255);  // c - 1 bytes
  ASSERT_TRUE(r.ReadUtf16(wide, 512));
  EXPECT_EQ(wide.size(), 255);  // c / 2 - 1 characters
  EXPECT_EQ(wide.at(0), QChar(0xAC00));
  ASSERT_TRUE(r.ReadUtf16(small, 512));
  EXPECT_EQ(small, QStringLiteral("abc"));
  ASSERT_TRUE(r.ReadInt(tail));  // the cut text was skipped whole: the next field lines up
  EXPECT_EQ(tail, 42);
}

// Each case runs ReadUtf16 and then ReadInt. The failure sticks: in "negative count" eight bytes
// remain, yet ReadInt still fails and leaves v untouched.
TEST(PacketBuffer, ShortOrLyingPayloadFailsAndStaysFailed) {
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"count beyond end", Int32(100) + QByteArray("abc")},
      {"negative count", Int32(-5) + QByteArray("abcdefgh")},
      {"huge count", Int32(INT32_MAX) + QByteArray("abc")},
      {"cut count", QByteArray("\x02\x00", 2)},
  };
  for (const Case& c : cases) {
    PacketBuffer r(c.bytes);
    QString text = QStringLiteral("old");
    EXPECT_FALSE(r.ReadUtf16(text, 512)) << c.name;
    // A failed read clears the text rather than keeping the old value.
    EXPECT_TRUE(text.isEmpty()) << c.name;
    int32_t v = 77;
    EXPECT_FALSE(r.ReadInt(v)) << c.name;
    EXPECT_EQ(v, 77) << c.name;  // unchanged
    EXPECT_TRUE(r.Failed()) << c.name;
  }
}

TEST(PacketBuffer, GrowsFromTheInitialCapacity) {
  PacketBuffer w;
  EXPECT_EQ(w.Capacity(), 1024);
  w.WriteAnsi(QString(3000, QLatin1Char('z')));
  // A 3000-character ANSI text takes its 4-byte count plus 3000 bytes, 3004 in all, so the buffer
  // must grow past 1024.
  EXPECT_GE(w.Capacity(), 3004);
  EXPECT_EQ(w.Size(), 3004);
}

TEST(AnsiCodec, Cp949RoundTripWhenTheCodePageIsSet) {
  // SetCodePage reports whether the code page is available. The test is skipped if CP949 is not.
  if (!hv::ansi::SetCodePage("CP949")) GTEST_SKIP() << "iconv has no CP949";
  const QString korean = QString::fromUtf8("상담원");
  const QByteArray bytes = hv::ansi::FromUnicode(korean);
  EXPECT_EQ(bytes.size(), 6);  // two bytes per syllable in CP949
  EXPECT_EQ(hv::ansi::ToUnicode(bytes), korean);
  EXPECT_FALSE(hv::ansi::SetCodePage("NO-SUCH-CODEPAGE"));
  // An empty name returns to the default code page, so later tests are not affected.
  hv::ansi::SetCodePage({});
}

// One character the code page lacks costs one "?", and only that: the rest is read correctly
// (Thai and an emoji, a surrogate pair, have no CP949 form).
TEST(AnsiCodec, UnconvertibleCharacterBecomesOneQuestionMark) {
  if (!hv::ansi::SetCodePage("CP949")) GTEST_SKIP() << "iconv has no CP949";
  // Two Korean syllables, built from UTF-8 escapes. The text places a Thai letter and a four-byte
  // emoji between them.
  const QString ga = QString::fromUtf8("\xEA\xB0\x80"), na = QString::fromUtf8("\xEB\x82\x98");
  const QString text = ga + QString::fromUtf8("\xE0\xB8\x81") + na + QString::fromUtf8("\xF0\x9F\x98\x80") + ga + na;
  const QByteArray bytes = hv::ansi::FromUnicode(text);
  // Each unconvertible character, including the two-unit emoji, costs exactly one '?'. The Korean
  // around them converts as it would alone.
  EXPECT_EQ(bytes.toHex(), (hv::ansi::FromUnicode(ga) + '?' + hv::ansi::FromUnicode(na) + '?' +
                            hv::ansi::FromUnicode(ga + na)).toHex());
  EXPECT_EQ(hv::ansi::ToUnicode(bytes), ga + QLatin1Char('?') + na + QLatin1Char('?') + ga + na);
  // An unpaired surrogate at the end is one character too.
  EXPECT_EQ(hv::ansi::FromUnicode(ga + QChar(0xD83D)), hv::ansi::FromUnicode(ga) + '?');
  hv::ansi::SetCodePage({});
}

// Collects log lines through a plain function, the form SetLogSink takes.
QStringList g_codecLog;
void CaptureLog(int, const QString& line) { g_codecLog.append(line); }

// A misspelt code page is logged once and the locale's code set is used: texts never go empty.
TEST(AnsiCodec, UnknownCodePageIsLoggedOnceAndFallsBackToTheLocale) {
  g_codecLog.clear();
  hv::SetLogSink(&CaptureLog);
  qputenv("HV_ANSI_CODEPAGE", "NO-SUCH-CODEPAGE-X");
  hv::ansi::SetCodePage({});
  EXPECT_EQ(hv::ansi::FromUnicode(QStringLiteral("agent1")), QByteArray("agent1"));
  EXPECT_EQ(hv::ansi::ToUnicode("agent1"), QStringLiteral("agent1"));
  EXPECT_NE(hv::ansi::CodePage(), QByteArray("NO-SUCH-CODEPAGE-X"));
  hv::ansi::SetCodePage({});  // decided again: not logged again
  EXPECT_EQ(hv::ansi::FromUnicode(QStringLiteral("x")), QByteArray("x"));
  // Environment and sink are restored before the final check, so a failing check leaves no state
  // behind for other tests.
  qunsetenv("HV_ANSI_CODEPAGE");
  hv::ansi::SetCodePage({});
  hv::SetLogSink(nullptr);
  // The bad name appears in exactly one log line, though the code page was decided twice.
  EXPECT_EQ(g_codecLog.filter(QStringLiteral("NO-SUCH-CODEPAGE-X")).size(), 1) << g_codecLog.join(QLatin1Char('\n')).toStdString();
}

TEST(SessionProtocol, GroupsThousands) {
  // A comma goes before each group of three digits counted from the right; 999 has none and
  // 1234567 has two.
  EXPECT_EQ(GroupThousands(0), QStringLiteral("0"));
  EXPECT_EQ(GroupThousands(999), QStringLiteral("999"));
  EXPECT_EQ(GroupThousands(1000), QStringLiteral("1,000"));
  EXPECT_EQ(GroupThousands(1234567), QStringLiteral("1,234,567"));
}
