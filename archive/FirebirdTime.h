#pragma once

#include <QDateTime>

#include <ibase.h>

#include <cstdint>

namespace kvel {

// The database's time stamp: days since 17 November 1858 and ten-thousandths of a second.
// The time is local wall-clock milliseconds (WallTime.h).
ISC_TIMESTAMP toIscTimestamp(std::int64_t wallMsecs);
// Fractions below a millisecond are dropped; as local wall-clock milliseconds, with no
// time-zone work.
std::int64_t wallMsecsOfIscTimestamp(const ISC_TIMESTAMP& stamp);
QDateTime fromIscTimestamp(const ISC_TIMESTAMP& stamp);

// The database's own resolution kept whole: ten-thousandths of a second of local wall-clock
// time since 1970-01-01 00:00.
std::int64_t ticksOfIscTimestamp(const ISC_TIMESTAMP& stamp);
ISC_TIMESTAMP iscTimestampOfTicks(std::int64_t ticks);
inline constexpr std::int64_t kTicksPerMs = 10;
// Whole milliseconds, as wallMsecsOfIscTimestamp() drops the rest.
inline std::int64_t wallMsecsOfTicks(std::int64_t ticks) {
  return ticks >= 0 ? ticks / kTicksPerMs : -((-ticks + kTicksPerMs - 1) / kTicksPerMs);
}

}  // namespace kvel
