/*
 * Splits a byte stream into length-prefixed payloads and builds such frames; the reader keeps a
 * partial frame until it is complete.
 */
#include "remote/ChannelFrames.h"

#include <QtEndian>

namespace kvel::channel {

QByteArray frame(const QByteArray& payload) {
  QByteArray bytes(4, Qt::Uninitialized);
  qToBigEndian(static_cast<quint32>(payload.size()), bytes.data());
  return bytes + payload;
}

std::optional<QByteArray> FrameReader::next() {
  if (m_broken || m_buffer.size() < 4) return std::nullopt;
  const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
  // Over the limit the reader breaks for good: the buffer is cleared and every later next()
  // returns none.
  if (length > kMaxFrameBytes) {
    m_broken = true;
    m_buffer.clear();
    return std::nullopt;
  }
  if (m_buffer.size() < 4 + static_cast<qsizetype>(length)) return std::nullopt;
  QByteArray payload = m_buffer.mid(4, length);
  m_buffer.remove(0, 4 + length);
  return payload;
}

}  // namespace kvel::channel
