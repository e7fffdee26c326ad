#pragma once

#include <cstdint>

namespace kvel::ua::historyStatus {

// Status codes of history reads, values as clients decode them.
inline constexpr std::uint32_t GoodNoData = 0x00A50000;
inline constexpr std::uint32_t UncertainDataSubNormal = 0x40A40000;
inline constexpr std::uint32_t BadNoData = 0x809B0000;
// Temporarily unavailable (an off-line archive), as opposed to no history at all.
inline constexpr std::uint32_t BadDataUnavailable = 0x809E0000;
inline constexpr std::uint32_t BadHistoryOperationUnsupported = 0x80720000;
inline constexpr std::uint32_t BadInvalidArgument = 0x80AB0000;
inline constexpr std::uint32_t BadInvalidTimestampArgument = 0x80BD0000;
inline constexpr std::uint32_t BadAggregateListMismatch = 0x80D40000;
inline constexpr std::uint32_t BadAggregateNotSupported = 0x80D50000;
inline constexpr std::uint32_t BadBoundNotFound = 0x80D70000;
inline constexpr std::uint32_t BadTimestampNotSupported = 0x80A10000;

// The info bits of a value an aggregate computed: calculated from several rows, and partial
// when its interval was cut short by the end of the read.
constexpr std::uint32_t historianBits(bool calculated, bool partial) {
  const std::uint32_t bits = (calculated ? 0x1u : 0u) | (partial ? 0x4u : 0u);
  return bits == 0 ? 0 : bits | 0x400u;
}

}  // namespace kvel::ua::historyStatus
