#include "archive/TrendQuery.h"

namespace kvel {

namespace {
constexpr std::int64_t kMsecsPerDay = 86400000;
const QDate kWallEpoch(1970, 1, 1);
}  // namespace

std::int64_t wallMsecsOf(const QDateTime& localTime) {
  return kWallEpoch.daysTo(localTime.date()) * kMsecsPerDay + localTime.time().msecsSinceStartOfDay();
}

QDateTime localTimeOfWallMsecs(std::int64_t wallMsecs) {
  std::int64_t days = wallMsecs / kMsecsPerDay;
  std::int64_t rest = wallMsecs % kMsecsPerDay;
  if (rest < 0) {
    rest += kMsecsPerDay;
    --days;
  }
  return QDateTime(kWallEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest)));
}

QString trendSelectText(const QString& startLiteral, const QString& endLiteral, const QString& archiveId) {
  return QStringLiteral("SELECT * FROM VALS WHERE DT > '") + startLiteral + QStringLiteral("' AND DT < '") +
         endLiteral + QStringLiteral("' AND ID = '") + archiveId + QStringLiteral("';");
}

QString trendSelectSinceText(const QString& sinceLiteral, const QString& endLiteral, const QString& archiveId) {
  return QStringLiteral("SELECT * FROM VALS WHERE DT >= '") + sinceLiteral + QStringLiteral("' AND DT < '") +
         endLiteral + QStringLiteral("' AND ID = '") + archiveId + QStringLiteral("';");
}

}  // namespace kvel
