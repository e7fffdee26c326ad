/*
 * Builds and reads the frames of the gauge protocol: the request for a device's watched parameter
 * codes, the additive checksum, the bound on answer size that the receiver uses, and the
 * three-byte value encoding.
 */
#include "acquisition/Protocol.h"

#include "config/Configuration.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kvel {

std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t sum = 0;
  // Starting at 1 leaves out the start byte; the uint8_t cast wraps the sum modulo 256.
  for (std::size_t i = 1; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

int BuildRequest(const Device& device, std::uint8_t (&buffer)[kRequestBufferBytes]) {
  std::memset(buffer, 0, sizeof buffer);
  buffer[0] = kFrameStart;
  buffer[1] = device.address;
  buffer[3] = RequestCommand;
  int n = 0;
  for (int code = 0; code < kParameterCodes; ++code) {
    // For example, paramMask 0b101 asks for codes 0 and 2, giving n = 2, the checksum in buffer[6]
    // and a returned length of 7.
    if (device.paramMask & (std::uint32_t{1} << code)) buffer[4 + n++] = static_cast<std::uint8_t>(code);
  }
  buffer[2] = static_cast<std::uint8_t>(n);
  buffer[4 + n] = FrameChecksum(buffer, static_cast<std::size_t>(n) + 4);
  return n + kFrameOverhead;
}

int MaxAnswerDataLength(const std::uint8_t* request) { return std::min(request[2] * kEntryBytes, kMaxDataLength); }

float DecodeValue(const std::uint8_t* threeBytes) {
  if (threeBytes[0] == 0xFF && threeBytes[1] == 0xFF && threeBytes[2] == 0xFF) return NoValue;
  const std::uint32_t bits =
      (std::uint32_t{threeBytes[2]} << 24) | (std::uint32_t{threeBytes[1]} << 16) | (std::uint32_t{threeBytes[0]} << 8);
  return std::bit_cast<float>(bits);
}

bool IsValuesCommand(std::uint8_t command) {
  // With bit 6 cleared, 0xC1 counts as 0x81 and 0xCF as 0x8F.
  const auto masked = static_cast<std::uint8_t>(command & ~kIgnoredCommandBit);
  return masked == kValuesCommand || masked == kValuesCommandAll;
}

}  // namespace kvel
