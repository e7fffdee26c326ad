#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kvel {

// One archive row of an item, DT given as UTC milliseconds; the value as stored, the
// no-value marker included.
struct HistorySample {
  std::int64_t utcMs = 0;
  double value = 0.0;
};

// A range of DT in UTC milliseconds; an absent end is open.
struct HistoryRange {
  std::optional<std::int64_t> fromUtcMs;
  bool fromIncluded = true;
  std::optional<std::int64_t> toUtcMs;
  bool toIncluded = false;
};

enum class HistoryAggregate { Average, Minimum, Maximum, Count, Start, End };

// The rows of one processing interval: `index` counts intervals from the first; the value
// and its time come from the rows that carry a value.
struct HistoryInterval {
  std::int64_t index = 0;
  std::int64_t goodRows = 0;
  std::int64_t badRows = 0;  // the no-value marker
  double value = 0.0;
  std::int64_t valueUtcMs = 0;  // Minimum, Maximum, Start and End: the row the value came from
};

enum class HistoryOutcome {
  Ok,
  Unavailable,  // the archive cannot be reached now
  Cancelled,    // the read gave up before its end
};

// The archive as the history readers see it. Reads run on the caller's thread and may block;
// cancel() may come from any thread.
class ArchiveHistory {
 public:
  virtual ~ArchiveHistory() = default;
  // Rows of `archiveId` in `range`, by DT ascending or descending, at most `maxRows`.
  virtual HistoryOutcome readRows(const QString& archiveId, const HistoryRange& range, bool descending,
                                  std::size_t maxRows, std::vector<HistorySample>& rows) = 0;
  // Intervals of `intervalMs` from `fromUtcMs` up to `toUtcMs` (excluded) that hold rows.
  virtual HistoryOutcome readIntervals(const QString& archiveId, std::int64_t fromUtcMs, std::int64_t toUtcMs,
                                       std::int64_t intervalMs, HistoryAggregate aggregate,
                                       std::vector<HistoryInterval>& intervals) = 0;
  // The read in progress, if any, ends as Cancelled.
  virtual void cancel() = 0;
};

}  // namespace kvel
