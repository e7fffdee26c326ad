#pragma once

#include <QByteArray>

#include <optional>

namespace kvel::channel {

// A whole configuration image with its values is under a megabyte; anything far larger is a
// peer that does not speak the channel.
inline constexpr qsizetype kMaxFrameBytes = 8 << 20;

// A frame is its payload's length as four bytes, high byte first, then the payload.
QByteArray frame(const QByteArray& payload);

// Cuts frames out of the bytes as they arrive, in whatever pieces.
class FrameReader {
 public:
  void append(const QByteArray& bytes) { m_buffer += bytes; }
  // The next whole payload, or none until more bytes come.
  std::optional<QByteArray> next();
  // A length beyond the limit came: the stream cannot be trusted any more.
  bool broken() const { return m_broken; }

 private:
  QByteArray m_buffer;
  bool m_broken = false;
};

}  // namespace kvel::channel
