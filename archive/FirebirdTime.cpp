#include "archive/FirebirdTime.h"

namespace kvel {
namespace {

constexpr qint64 kJulianDayOfEpoch = 2400001;  // 1858-11-17
constexpr int kFractionsPerMs = 10;

}  // namespace

ISC_TIMESTAMP toIscTimestamp(const QDateTime& localTime) {
  const QTime time = localTime.time();
  ISC_TIMESTAMP stamp;
  stamp.timestamp_date = static_cast<ISC_DATE>(localTime.date().toJulianDay() - kJulianDayOfEpoch);
  stamp.timestamp_time = static_cast<ISC_TIME>(time.msecsSinceStartOfDay()) * kFractionsPerMs;
  return stamp;
}

QDateTime fromIscTimestamp(const ISC_TIMESTAMP& stamp) {
  const QDate date = QDate::fromJulianDay(stamp.timestamp_date + kJulianDayOfEpoch);
  const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(stamp.timestamp_time / kFractionsPerMs));
  return QDateTime(date, time);
}

}  // namespace kvel
