/*
 * Encodes simulated readings into a response frame. BuildResponse writes the header, then each
 * entry as its code and three value bytes, from EncodeValue or FF FF FF when missing, and ends
 * with FrameChecksum over everything before it. Entries beyond what kMaxDataLength holds are
 * dropped.
 */
#include "tools/simulator/ResponseEncoder.h"

#include "acquisition/Protocol.h"

#include <algorithm>
#include <bit>

namespace kvel::sim {

std::array<std::uint8_t, 3> EncodeValue(float value) {
  // For 1.0f (bits 3F800000) the bytes are 00, 80 and 3F.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 24)};
}

QByteArray BuildResponse(std::uint8_t address, std::uint8_t command, const std::vector<ResponseEntry>& entries) {
  const auto count = std::min<std::size_t>(entries.size(), kMaxDataLength / kEntryBytes);
  QByteArray frame;
  frame.reserve(static_cast<qsizetype>(count * kEntryBytes + kFrameOverhead));
  frame.append(static_cast<char>(kFrameStart));
  frame.append(static_cast<char>(address));
  // The length byte counts entry bytes only: three entries give 12.
  frame.append(static_cast<char>(count * kEntryBytes));
  frame.append(static_cast<char>(command));
  for (std::size_t i = 0; i < count; ++i) {
    const ResponseEntry& entry = entries[i];
    frame.append(static_cast<char>(entry.code));
    const std::array<std::uint8_t, 3> bytes =
        entry.missing ? std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF} : EncodeValue(entry.value);
    for (std::uint8_t b : bytes) frame.append(static_cast<char>(b));
  }
  const auto* raw = reinterpret_cast<const std::uint8_t*>(frame.constData());
  // The checksum covers start byte, header and entries, and is appended last.
  frame.append(static_cast<char>(FrameChecksum(raw, static_cast<std::size_t>(frame.size()))));
  return frame;
}

}  // namespace kvel::sim
