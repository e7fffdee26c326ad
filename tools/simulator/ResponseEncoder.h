#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace kvel::sim {

// The device's side of the frames: what a gauge puts on the line.

struct ResponseEntry {
  std::uint8_t code = 0;
  float value = 0.0f;
  bool missing = false;  // sent as FF FF FF
};

// Bits 8-31 of the float, least significant first; the lowest 8 bits are dropped, as the
// gauges do.
std::array<std::uint8_t, 3> EncodeValue(float value);

// B5, address, 4 × entries, command, the entries, checksum. At most 61 entries fit.
QByteArray BuildResponse(std::uint8_t address, std::uint8_t command, const std::vector<ResponseEntry>& entries);

}  // namespace kvel::sim
