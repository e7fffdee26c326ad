#pragma once

#include <cstdint>

namespace kvel {

inline constexpr int kMaxPoints = 10;
inline constexpr int kMaxDevices = 128;
inline constexpr int kMaxGroups = 64;
inline constexpr int kMaxGroupMembers = 128;
inline constexpr int kMaxDeviceTypes = 64;
inline constexpr int kParameterCodes = 32;
inline constexpr int kNameChars = 50;         // point and device names
inline constexpr int kCatalogNameChars = 63;  // type and parameter names
inline constexpr int kPortNameChars = 19;
inline constexpr int kRxBufferBytes = 256;

// Value of a code that has not been received since polling started, or that the device
// reported as missing.
inline constexpr float NoValue = 9999999.0f;

// An itemNumbers entry of a parameter that has no OPC item in this run: beyond the item
// capacity, created after the build, or read from a file.
inline constexpr std::uint32_t NoItem = 0xFFFFFFFF;

// OPC DA quality codes, published unchanged.
enum ValueQuality : std::int16_t {
  QualityGood = 0xC0,
  QualityNotConnected = 0x08,
  QualityNotResponding = 0x18,
};

}  // namespace kvel
