/*
 * Cuts ascending archive rows into fixed-length intervals counted from a base, and gives one
 * aggregate for each interval that holds rows. historyIntervals walks the rows once with a single
 * Gathered, which collects counts, sum, extremes and first and last values. When a row's interval
 * index changes, the gathered interval becomes a HistoryInterval and a fresh Gathered starts.
 * Sorted input keeps each interval's rows together, so no index is emitted twice.
 */
#include "archive/HistoryIntervals.h"

#include "archive/FirebirdTime.h"
#include "config/Limits.h"

#include <limits>

namespace kvel {
namespace {

// What one interval's rows give every aggregate; times in milliseconds after the base.
struct Gathered {
  std::int64_t index = 0;
  std::int64_t rows = 0;
  std::int64_t good = 0;
  double sum = 0.0;
  double lowest = 0.0;
  std::int64_t lowestMs = 0;
  double highest = 0.0;
  std::int64_t highestMs = 0;
  double first = 0.0;
  std::int64_t firstMs = 0;
  double last = 0.0;
  std::int64_t lastMs = 0;
  // Times of the first and last row of any value, NoValue included; the value fields above track
  // good rows only.
  std::int64_t firstRowMs = 0;
  std::int64_t lastRowMs = 0;

  void add(std::int64_t ms, double value) {
    if (rows++ == 0) firstRowMs = ms;
    lastRowMs = ms;
    // A NoValue row counts toward rows but touches no aggregate, which is how rows - good counts
    // the missing ones.
    if (value == static_cast<double>(NoValue)) return;
    if (good++ == 0) {
      lowest = highest = first = value;
      lowestMs = highestMs = firstMs = ms;
    }
    sum += value;
    // Strict comparisons keep the earliest time when an extreme value repeats.
    if (value < lowest) {
      lowest = value;
      lowestMs = ms;
    }
    if (value > highest) {
      highest = value;
      highestMs = ms;
    }
    last = value;
    lastMs = ms;
  }

  HistoryInterval result(HistoryAggregate aggregate) const {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    HistoryInterval interval{index, good, rows - good, kNone, firstRowMs};
    if (good == 0) {
      // Count reports zero rather than NaN for an interval with only NoValue rows.
      if (aggregate == HistoryAggregate::Count) interval.value = 0;
      if (aggregate == HistoryAggregate::End) interval.valueUtcMs = lastRowMs;
      return interval;
    }
    switch (aggregate) {
      case HistoryAggregate::Average: interval.value = sum / static_cast<double>(good); break;
      case HistoryAggregate::Count: interval.value = static_cast<double>(good); break;
      case HistoryAggregate::Minimum: interval = {index, good, rows - good, lowest, lowestMs}; break;
      case HistoryAggregate::Maximum: interval = {index, good, rows - good, highest, highestMs}; break;
      case HistoryAggregate::Start: interval = {index, good, rows - good, first, firstMs}; break;
      case HistoryAggregate::End: interval = {index, good, rows - good, last, lastMs}; break;
    }
    return interval;
  }
};

}  // namespace

std::vector<HistoryInterval> historyIntervals(const std::vector<ItemRow>& rows, std::int64_t baseTicks,
                                              std::int64_t intervalMs, HistoryAggregate aggregate) {
  std::vector<HistoryInterval> intervals;
  Gathered gathered;
  bool open = false;
  for (const ItemRow& row : rows) {
    // Truncating division drops sub-millisecond ticks; with intervalMs 60000, a row 125000 ms
    // after the base falls in interval 2.
    const std::int64_t ms = (row.ticks - baseTicks) / kTicksPerMs;
    const std::int64_t index = ms / intervalMs;
    if (open && index != gathered.index) {
      intervals.push_back(gathered.result(aggregate));
      open = false;
    }
    if (!open) {
      gathered = Gathered{};
      gathered.index = index;
      open = true;
    }
    gathered.add(ms, row.value);
  }
  if (open) intervals.push_back(gathered.result(aggregate));
  return intervals;
}

}  // namespace kvel
