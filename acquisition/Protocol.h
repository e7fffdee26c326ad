#pragma once

#include "config/Limits.h"

#include <cstddef>
#include <cstdint>

namespace kvel {

struct Device;

// Frame envelope shared by requests and responses: start, address, length n, command,
// n data bytes, checksum.
inline constexpr std::uint8_t kFrameStart = 0xB5;
inline constexpr std::uint8_t RequestCommand = 0x2F;
inline constexpr std::uint8_t kValuesCommand = 0x81;
inline constexpr std::uint8_t kValuesCommandAll = 0x8F;
inline constexpr std::uint8_t kIgnoredCommandBit = 0x40;
inline constexpr int kFrameOverhead = 5;
inline constexpr int kMaxDataLength = 244;
inline constexpr int kMaxFrameBytes = kMaxDataLength + kFrameOverhead;
inline constexpr int kRequestBufferBytes = 64;
inline constexpr int kEntryBytes = 4;

// Sum modulo 256 of bytes[1] .. bytes[length - 1]; the start byte is not included.
std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t length);

// Fills the buffer with the request for the device's watched codes, ascending, and
// returns the frame length (at most 37).
int BuildRequest(const Device& device, std::uint8_t (&buffer)[kRequestBufferBytes]);

// The most data bytes an answer to this request frame can carry: one entry per code asked.
int MaxAnswerDataLength(const std::uint8_t* request);

// The three wire bytes are bits 8-31 of a float, least significant first; FF FF FF means
// missing and gives NoValue.
float DecodeValue(const std::uint8_t* threeBytes);

// Bit 6 of the command byte is ignored.
bool IsValuesCommand(std::uint8_t command);

}  // namespace kvel
