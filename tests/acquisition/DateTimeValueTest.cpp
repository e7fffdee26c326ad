/*
 * Checks the conversion between QDateTime and a day count that is zero at midnight on 30 December
 * 1899, with the time of day as the fraction. Also checks rounding to the millisecond and which
 * values give no valid date.
 */
#include "core/DateTimeValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvel {
namespace {

TEST(DateTimeValueTest, DaysSinceTheEpochWithTheTimeAsFraction) {
  struct Case {
    QDateTime time;
    double value;
  };
  const Case cases[] = {
      {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
      {QDateTime(QDate(1900, 1, 1), QTime(18, 0)), 2.75},
      {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
      {QDateTime(QDate(1899, 12, 28), QTime(0, 0)), -2.0},
      {QDateTime(QDate(2011, 3, 29), QTime(8, 7, 6, 45)), 40631.0 + 29226045.0 / 86400000.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(toDateTimeValue(c.time), c.value) << c.time.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(fromDateTimeValue(c.value), c.time) << c.value;
  }
}

TEST(DateTimeValueTest, RoundsToTheMillisecondAndRejectsWhatIsNoDate) {
  // Less than a millisecond short of one day rounds up to midnight of the next day.
  EXPECT_EQ(fromDateTimeValue(0.99999999999), QDateTime(QDate(1899, 12, 31), QTime(0, 0)));
  EXPECT_EQ(fromDateTimeValue(40631.5 + 0.4 / 86400000.0), QDateTime(QDate(2011, 3, 29), QTime(12, 0)));
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e9, -1e9,
                     2958466.0, -693594.0}) {
    EXPECT_FALSE(fromDateTimeValue(bad).isValid()) << bad;
  }
  EXPECT_EQ(fromDateTimeValue(2958465.0).date(), QDate(9999, 12, 31));
}

}  // namespace
}  // namespace kvel
