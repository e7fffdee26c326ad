#pragma once

#include <QString>

#include <algorithm>
#include <cstring>

namespace kvel {

// Names live in fixed NUL-terminated UTF-16 buffers; the last unit is always the terminator.
template <std::size_t N>
void setFixedName(char16_t (&buffer)[N], QStringView text) {
  std::memset(buffer, 0, sizeof buffer);
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(text.size()), N - 1);
  std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), count, buffer);
}

// Reads up to the terminator, never past the buffer even when the terminator is missing.
template <std::size_t N>
QString fixedName(const char16_t (&buffer)[N]) {
  std::size_t length = 0;
  while (length < N && buffer[length] != 0) ++length;
  return QString::fromUtf16(buffer, static_cast<qsizetype>(length));
}

template <std::size_t N>
void setFixedAnsi(char (&buffer)[N], const QByteArray& text) {
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, text.constData(), std::min<std::size_t>(static_cast<std::size_t>(text.size()), N - 1));
}

template <std::size_t N>
QByteArray fixedAnsi(const char (&buffer)[N]) {
  std::size_t length = 0;
  while (length < N && buffer[length] != 0) ++length;
  return QByteArray(buffer, static_cast<qsizetype>(length));
}

}  // namespace kvel
