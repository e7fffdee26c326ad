#pragma once

#include <QDateTime>

#include <cstdint>
#include <unordered_map>

namespace kvel {

// Local wall-clock milliseconds since 1970-01-01 00:00 with no time zone applied: the archive's
// DT as plain arithmetic, so that time stamps cross threads and files without time-zone work.
std::int64_t wallMsecsOf(const QDateTime& localTime);
QDateTime localTimeOfWallMsecs(std::int64_t wallMsecs);

// Wall-clock milliseconds to milliseconds since the epoch, for a run of rows. The offset from
// UTC changes only on whole hours, so it is looked up once per hour of wall-clock time instead
// of once per row (each look-up asks the time zone, a file system call), and kept: the runs
// of several items over the same hours look each hour up once.
class WallToEpoch {
 public:
  std::int64_t operator()(std::int64_t wallMsecs);

 private:
  bool m_valid = false;
  std::int64_t m_hour = 0;
  std::int64_t m_offset = 0;
  std::unordered_map<std::int64_t, std::int64_t> m_offsetOfHour;
};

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
