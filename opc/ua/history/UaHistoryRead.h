#pragma once

#include "archive/ArchiveHistory.h"
#include "opc/ua/history/UaHistoryValue.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kvel::ua {

// ReadRawModifiedDetails with isReadModified false, times in UTC milliseconds.
struct UaRawDetails {
  std::optional<std::int64_t> startMs;
  std::optional<std::int64_t> endMs;
  std::uint32_t numValuesPerNode = 0;  // 0: as many as the server gives at once
  bool returnBounds = false;
};

// ReadProcessedDetails for one node: one aggregate over intervals of `intervalMs` (0: one
// interval from start to end).
struct UaProcessedDetails {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::int64_t intervalMs = 0;
  HistoryAggregate aggregate = HistoryAggregate::Average;
};

// What one node's history read asks for and how far it has got; what a continuation point
// keeps between two requests.
struct UaHistoryCursor {
  enum class Phase { StartBound, Body, EndBound, Done };
  QString archiveId;
  bool processed = false;
  UaRawDetails raw;
  UaProcessedDetails aggregate;
  Phase phase = Phase::StartBound;
  std::optional<std::int64_t> lastMs;  // the DT of the last row given
  std::size_t givenAtLast = 0;         // rows with that DT given so far
  std::int64_t nextInterval = 0;
  bool continued = false;    // an earlier answer gave part of it
  bool waited = false;       // the last answer passed it over for lack of time
  std::int64_t savedMs = 0;  // when it was kept as a continuation point
};

// One node of a request: its cursor before the read, its answer after.
struct UaHistoryNodeRead {
  bool pending = false;       // to be read; otherwise the status is the answer
  std::size_t maxValues = 0;  // in this answer
  std::uint32_t status = 0;
  UaHistoryCursor cursor;
  std::vector<UaHistoryValue> values;
  bool more = false;            // the cursor has not reached its end
  std::size_t rows = 0;         // read from the archive, bounds included
  std::size_t rowsInRange = 0;  // bounds excluded
};

// The largest number of values one node gets in one answer, and all nodes of one request
// together: more nodes get fewer values each.
inline constexpr std::size_t kMaxHistoryValues = 50000;
inline constexpr std::size_t kMaxHistoryRequestValues = 100000;
// A continuation point the client neither uses nor releases is dropped after this.
inline constexpr std::int64_t kHistoryContinuationLifeMs = 60000;

// Reads the next answer of one node from the archive, on the caller's thread.
void readHistory(ArchiveHistory& archive, UaHistoryNodeRead& node);

// The raw read's cursor for details that make sense, or the status that says why not.
std::uint32_t startRawCursor(const UaRawDetails& details, UaHistoryCursor& cursor);
std::uint32_t startProcessedCursor(const UaProcessedDetails& details, UaHistoryCursor& cursor);

}  // namespace kvel::ua
