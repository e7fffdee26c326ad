/*
 * Computes the checksum with a byte-at-a-time table. Each entry holds the result of the eight
 * shift-and-XOR steps for one byte value, and the table is worked out once at compile time.
 */
#include "config/Crc16.h"

#include <array>

namespace kvel {
namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint16_t crc = static_cast<std::uint16_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u) : crc >> 1;
    table[byte] = crc;
  }
  return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint16_t crc16Modbus(QByteArrayView bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const char c : bytes)
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFFu]);
  return crc;
}

}  // namespace kvel
