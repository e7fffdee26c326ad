#pragma once

#include "core/Clock.h"

#include <QtGlobal>

#include <compare>
#include <cstdint>

namespace kvel {

// A UTC time stamp as OPC clients expect it: 100-nanosecond ticks since 1601-01-01 UTC.
struct FileTime {
  std::uint64_t ticks = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// Milliseconds from 1601-01-01 to 1970-01-01.
inline constexpr qint64 kFileTimeEpochOffsetMs = 11644473600000;
inline constexpr std::uint64_t kFileTimeTicksPerMs = 10000;

inline FileTime fileTimeFromUtcMSecs(qint64 msecsSinceEpoch) {
  return FileTime{static_cast<std::uint64_t>(msecsSinceEpoch + kFileTimeEpochOffsetMs) * kFileTimeTicksPerMs};
}

inline qint64 utcMSecsFromFileTime(FileTime time) {
  return static_cast<qint64>(time.ticks / kFileTimeTicksPerMs) - kFileTimeEpochOffsetMs;
}

inline FileTime fileTimeNow(const Clock& clock) { return fileTimeFromUtcMSecs(clock.utcMSecsSinceEpoch()); }

}  // namespace kvel
