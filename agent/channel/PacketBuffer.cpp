/*
 * Builds and parses little-endian packets. Writes append ints and length-prefixed runs at m_size,
 * growing the array as needed. Reads move m_pos forward and set a sticky failed flag on the first
 * read past the end, after which every later read fails. Each text run starts with a 4-byte byte
 * count, followed by ANSI bytes through the codec or UTF-16 code units.
 */
#include "agent/channel/PacketBuffer.h"

#include "common/AnsiCodec.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

PacketBuffer::PacketBuffer() { m_data.resize(kInitialCapacity); }

PacketBuffer::PacketBuffer(const char* data, qsizetype size) {
  m_data = QByteArray(data, size);
  m_size = size;
}

// Grows by at least kGrowStep bytes, so a run of small writes resizes once rather than on every
// write.
void PacketBuffer::Reserve(qsizetype extra) {
  if (m_size + extra <= m_data.size()) return;
  m_data.resize(m_size + std::max<qsizetype>(extra, kGrowStep));
}

void PacketBuffer::WriteBytes(const char* data, qsizetype size) {
  if (size <= 0) return;
  Reserve(size);
  std::memcpy(m_data.data() + m_size, data, static_cast<size_t>(size));
  m_size += size;
}

void PacketBuffer::WriteInt(int32_t value) {
  char b[4];
  qToLittleEndian<int32_t>(value, b);
  WriteBytes(b, 4);
}

void PacketBuffer::WriteAnsiBytes(const QByteArray& bytes) {
  WriteInt(static_cast<int32_t>(bytes.size()));
  WriteBytes(bytes.constData(), bytes.size());
}

void PacketBuffer::WriteAnsi(const QString& text) { WriteAnsiBytes(hv::ansi::FromUnicode(text)); }

void PacketBuffer::WriteUtf16(const QString& text) {
  QByteArray bytes(text.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i)
    qToLittleEndian<uint16_t>(text.at(i).unicode(), bytes.data() + i * 2);
  WriteAnsiBytes(bytes);
}

const char* PacketBuffer::Take(qsizetype n) {
  if (m_failed || n < 0 || n > m_size - m_pos) {
    m_failed = true;
    return nullptr;
  }
  const char* p = m_data.constData() + m_pos;
  m_pos += n;
  return p;
}

bool PacketBuffer::ReadInt(int32_t& value) {
  const char* p = Take(4);
  if (!p) return false;
  value = qFromLittleEndian<int32_t>(p);
  return true;
}

bool PacketBuffer::ReadCount(qsizetype& n) {
  int32_t count = 0;
  if (!ReadInt(count)) return false;
  // The count comes from the peer: it must fit in what is left.
  if (count < 0 || count > m_size - m_pos) {
    m_failed = true;
    return false;
  }
  n = count;
  return true;
}

bool PacketBuffer::ReadAnsi(QString& text, int capacity) {
  text.clear();
  qsizetype n = 0;
  if (!ReadCount(n)) return false;
  const char* p = Take(n);
  // Capacity counts room for a terminator: 512 keeps at most 511 bytes. The whole run is still
  // consumed, so the next field stays aligned.
  const qsizetype keep = std::min<qsizetype>(n, std::max(capacity - 1, 0));
  text = hv::ansi::ToUnicode(QByteArray(p, keep));
  return true;
}

bool PacketBuffer::ReadUtf16(QString& text, int capacity) {
  text.clear();
  qsizetype n = 0;
  if (!ReadCount(n)) return false;
  const char* p = Take(n);
  // Capacity is in bytes. For example, 512 keeps at most 255 characters, and an odd trailing byte
  // is dropped.
  const qsizetype keep = std::min<qsizetype>(n / 2, std::max(capacity / 2 - 1, 0));
  text.resize(keep);
  for (qsizetype i = 0; i < keep; ++i) text[i] = QChar(qFromLittleEndian<uint16_t>(p + i * 2));
  return true;
}
