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

}  // namespace kvel
