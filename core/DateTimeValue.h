#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace kvel {

// Date-times stored as doubles: days since 1899-12-30 with the time of day as the fraction,
// in local wall-clock time. Before the epoch the whole part counts days back while the
// fraction still runs forward (-1.25 is 1899-12-29 06:00), as in the files from the field.

inline constexpr double kMillisecondsPerDay = 86400000.0;

inline QDate dateTimeValueEpoch() { return QDate(1899, 12, 30); }

inline double toDateTimeValue(const QDateTime& localTime) {
  const double days = static_cast<double>(dateTimeValueEpoch().daysTo(localTime.date()));
  const double fraction = localTime.time().msecsSinceStartOfDay() / kMillisecondsPerDay;
  return days >= 0 ? days + fraction : days - fraction;
}

// The date and time of day a value reads as, years 1 to 9999; anything else (or NaN) gives an
// invalid date. No time zone is asked: showing thousands of values a second stays cheap.
struct DateTimeReading {
  QDate date;
  QTime time;
};
inline DateTimeReading readDateTimeValue(double value) {
  constexpr double kFirst = -693593.0;  // 0001-01-01
  constexpr double kLast = 2958466.0;   // 10000-01-01
  if (!std::isfinite(value) || value < kFirst || value >= kLast) return {};
  const double wholeDays = std::trunc(value);
  auto milliseconds = static_cast<qint64>(std::llround(std::fabs(value - wholeDays) * kMillisecondsPerDay));
  QDate date = dateTimeValueEpoch().addDays(static_cast<qint64>(wholeDays));
  if (milliseconds >= static_cast<qint64>(kMillisecondsPerDay)) {
    date = date.addDays(1);
    milliseconds = 0;
  }
  return {date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds))};
}

// As local time; invalid where readDateTimeValue() is.
inline QDateTime fromDateTimeValue(double value) {
  const DateTimeReading reading = readDateTimeValue(value);
  return reading.date.isValid() ? QDateTime(reading.date, reading.time) : QDateTime();
}

}  // namespace kvel
