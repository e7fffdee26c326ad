/*
 * Converts between Qt local date-times and zone-free wall-clock milliseconds counted from
 * 1970-01-01, and from wall milliseconds to epoch milliseconds through a cache of per-hour UTC
 * offsets.
 */
#include "archive/WallTime.h"

namespace kvel {

namespace {
constexpr std::int64_t kMsecsPerDay = 86400000;
constexpr std::int64_t kMsecsPerHour = 3600000;
const QDate kWallEpoch(1970, 1, 1);
}  // namespace

std::int64_t wallMsecsOf(const QDateTime& localTime) {
  return kWallEpoch.daysTo(localTime.date()) * kMsecsPerDay + localTime.time().msecsSinceStartOfDay();
}

WallDay wallDayOf(std::int64_t wallMsecs) {
  std::int64_t day = wallMsecs / kMsecsPerDay;
  std::int64_t rest = wallMsecs % kMsecsPerDay;
  // Division truncates toward zero, so a negative remainder is moved into the previous day: -1 ms
  // gives day -1 and 86,399,999 ms.
  if (rest < 0) {
    rest += kMsecsPerDay;
    --day;
  }
  return {day, static_cast<int>(rest)};
}

QDateTime localTimeOfWallMsecs(std::int64_t wallMsecs) {
  const WallDay wall = wallDayOf(wallMsecs);
  return QDateTime(kWallEpoch.addDays(wall.day), QTime::fromMSecsSinceStartOfDay(wall.msecs));
}

std::int64_t WallToEpoch::operator()(std::int64_t wallMsecs) {
  const std::int64_t hour =
      wallMsecs >= 0 ? wallMsecs / kMsecsPerHour : (wallMsecs - kMsecsPerHour + 1) / kMsecsPerHour;
  // Consecutive rows in the same hour reuse m_offset without touching the map.
  if (!m_valid || hour != m_hour) {
    const auto [known, added] = m_offsetOfHour.try_emplace(hour, 0);
    if (added) {
      const std::int64_t hourStart = hour * kMsecsPerHour;
      known->second = localTimeOfWallMsecs(hourStart).toMSecsSinceEpoch() - hourStart;
    }
    m_offset = known->second;
    m_hour = hour;
    m_valid = true;
  }
  return wallMsecs + m_offset;
}

}  // namespace kvel
