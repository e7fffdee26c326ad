/*
 * Checks that historyIntervals splits rows into fixed intervals counted from a base time and
 * leaves out intervals that have no rows. For each interval it checks the count of good and bad
 * rows, the aggregate value, and the time of the row the value came from. One hand-made table of
 * rows is run once per aggregate.
 */
#include "archive/FirebirdTime.h"
#include "archive/HistoryIntervals.h"
#include "config/Limits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvel {
namespace {

constexpr std::int64_t kBase = 1000000 * kTicksPerMs;
// The no-value marker as a row value: such rows count as bad.
constexpr double kBad = static_cast<double>(NoValue);

// Minute intervals: the first with a bad row and a tie for the lowest, none in the second, only
// bad rows in the third, a bad row before the good one in the fourth.
std::vector<ItemRow> rows() {
  const std::pair<std::int64_t, double> table[] = {
      {1000, 5},      {2000, kBad},   {3000, 2},      {4000, 9},   {5000, 2},
      {121000, kBad}, {125000, kBad}, {180000, kBad}, {181000, 7},
  };
  std::vector<ItemRow> result;
  // Each offset in ms becomes ticks after kBase, so 121000 falls in interval 121000 / 60000 = 2.
  for (const auto& [ms, value] : table) result.push_back({kBase + ms * kTicksPerMs, value});
  return result;
}

struct Expected {
  double value;
  std::int64_t ms;
};

struct Case {
  HistoryAggregate aggregate;
  Expected first;     // interval 0
  Expected allBad;    // interval 2
  Expected badFirst;  // interval 3
};

class HistoryIntervalsTest : public ::testing::TestWithParam<Case> {};

TEST_P(HistoryIntervalsTest, EachIntervalGivesItsAggregateAndTheRowItCameFrom) {
  const Case& c = GetParam();
  const std::vector<HistoryInterval> intervals = historyIntervals(rows(), kBase, 60000, c.aggregate);
  ASSERT_EQ(intervals.size(), 3u) << "intervals without rows are left out";
  const std::int64_t indexes[] = {0, 2, 3};
  const Expected expected[] = {c.first, c.allBad, c.badFirst};
  // Interval 0 has 5 rows, 1 of them bad, so 4 are good.
  const std::int64_t good[] = {4, 0, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(intervals[i].index, indexes[i]);
    EXPECT_EQ(intervals[i].goodRows, good[i]);
    EXPECT_EQ(intervals[i].badRows, i == 0 ? 1 : (i == 1 ? 2 : 1));
    // NaN never compares equal, so an expected NaN is checked with isnan.
    if (std::isnan(expected[i].value))
      EXPECT_TRUE(std::isnan(intervals[i].value));
    else
      EXPECT_EQ(intervals[i].value, expected[i].value);
    EXPECT_EQ(intervals[i].valueUtcMs, expected[i].ms);
  }
}

constexpr double kNone = NAN;

// Interval 0 holds 5, 2, 9 and 2, so the average is 18 / 4 = 4.5. The tie for the minimum keeps
// the earlier 2 at 3000, not the one at 5000. With no good row, the time is the first row's, or
// the last row's for End. Average and Count keep the interval's first row time even when that row
// is bad.
INSTANTIATE_TEST_SUITE_P(Aggregates, HistoryIntervalsTest,
                         ::testing::Values(Case{HistoryAggregate::Average, {4.5, 1000}, {kNone, 121000}, {7, 180000}},
                                           Case{HistoryAggregate::Count, {4, 1000}, {0, 121000}, {1, 180000}},
                                           Case{HistoryAggregate::Minimum, {2, 3000}, {kNone, 121000}, {7, 181000}},
                                           Case{HistoryAggregate::Maximum, {9, 4000}, {kNone, 121000}, {7, 181000}},
                                           Case{HistoryAggregate::Start, {5, 1000}, {kNone, 121000}, {7, 181000}},
                                           Case{HistoryAggregate::End, {2, 5000}, {kNone, 125000}, {7, 181000}}));

}  // namespace
}  // namespace kvel
