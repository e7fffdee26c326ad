#pragma once

#include "archive/ArchiveHistory.h"
#include "archive/ItemBlock.h"

#include <cstdint>
#include <vector>

namespace kvel {

// The intervals of `intervalMs` from `baseTicks` on that hold rows, each with its rows counted
// and the aggregate's value; rows ascending by DT, all at or after the base. An interval without
// a good row has a NaN value and the time of its first row (its last for End). Interval times
// are counted on DT as stored, local wall-clock time; valueUtcMs holds milliseconds after the
// base here, for the caller to turn into UTC.
std::vector<HistoryInterval> historyIntervals(const std::vector<ItemRow>& rows, std::int64_t baseTicks,
                                              std::int64_t intervalMs, HistoryAggregate aggregate);

}  // namespace kvel
