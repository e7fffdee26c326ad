#pragma once

#include <QDateTime>

#include <cstdint>

namespace kvel {

// Local wall-clock milliseconds since 1970-01-01 00:00 with no time zone applied: the archive's
// DT as plain arithmetic, so that time stamps cross threads and files without time-zone work.
std::int64_t wallMsecsOf(const QDateTime& localTime);
QDateTime localTimeOfWallMsecs(std::int64_t wallMsecs);

// Whole days since 1970-01-01 and the milliseconds into the day; earlier times have negative days.
struct WallDay {
  std::int64_t day;
  int msecs;
};
WallDay wallDayOf(std::int64_t wallMsecs);

// An archive row as the readers that need no QDateTime take it: DT in wall milliseconds, V.
struct WallSample {
  std::int64_t wallMsecs = 0;
  double value = 0.0;
};

}  // namespace kvel
