/*
 * Converts between the database's day-and-fraction time stamps and the program's wall-clock
 * milliseconds, ticks and QDateTime. The millisecond and tick forms count from the wall epoch by
 * shifting the day number by kDaysToWallEpoch, so they need no calendar work. Only
 * fromIscTimestamp goes through a Julian day and builds a QDateTime.
 */
#include "archive/FirebirdTime.h"

#include "archive/WallTime.h"

namespace kvel {
namespace {

constexpr qint64 kJulianDayOfEpoch = 2400001;     // 1858-11-17
constexpr std::int64_t kDaysToWallEpoch = 40587;  // from 1858-11-17 to 1970-01-01
// One millisecond is ten of the stamp's fractions: 1234 ms into a day is stored as 12340.
constexpr int kFractionsPerMs = 10;

}  // namespace

ISC_TIMESTAMP toIscTimestamp(std::int64_t wallMsecs) {
  const WallDay wall = wallDayOf(wallMsecs);
  ISC_TIMESTAMP stamp;
  stamp.timestamp_date = static_cast<ISC_DATE>(wall.day + kDaysToWallEpoch);
  stamp.timestamp_time = static_cast<ISC_TIME>(wall.msecs) * kFractionsPerMs;
  return stamp;
}

std::int64_t wallMsecsOfIscTimestamp(const ISC_TIMESTAMP& stamp) {
  constexpr std::int64_t kMsecsPerDay = 86400000;
  return (static_cast<std::int64_t>(stamp.timestamp_date) - kDaysToWallEpoch) * kMsecsPerDay +
         stamp.timestamp_time / kFractionsPerMs;
}

std::int64_t ticksOfIscTimestamp(const ISC_TIMESTAMP& stamp) {
  constexpr std::int64_t kTicksPerDay = 864000000;
  return (static_cast<std::int64_t>(stamp.timestamp_date) - kDaysToWallEpoch) * kTicksPerDay + stamp.timestamp_time;
}

ISC_TIMESTAMP iscTimestampOfTicks(std::int64_t ticks) {
  constexpr std::int64_t kTicksPerDay = 864000000;
  // Division truncates toward zero, so a negative rest is moved down a day: ticks -1 gives day -1
  // and rest 863999999, the last tick before the wall epoch.
  std::int64_t day = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  if (rest < 0) {
    rest += kTicksPerDay;
    --day;
  }
  ISC_TIMESTAMP stamp;
  stamp.timestamp_date = static_cast<ISC_DATE>(day + kDaysToWallEpoch);
  stamp.timestamp_time = static_cast<ISC_TIME>(rest);
  return stamp;
}

QDateTime fromIscTimestamp(const ISC_TIMESTAMP& stamp) {
  const QDate date = QDate::fromJulianDay(stamp.timestamp_date + kJulianDayOfEpoch);
  const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(stamp.timestamp_time / kFractionsPerMs));
  return QDateTime(date, time);
}

}  // namespace kvel
