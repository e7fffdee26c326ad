/*
 * Serves one node's share of a HistoryRead from the archive in pieces no larger than the node's
 * maxValues, and keeps its place in a UaHistoryCursor between calls. startRawCursor or
 * startProcessedCursor checks the request and fills the cursor. readHistory then takes the raw
 * path, which steps through start bound, body and end bound phases, or the processed path, which
 * walks fixed intervals; it turns the archive outcome into the node's status. node.more asks for a
 * continuation, and lastMs with givenAtLast lets the next call resume even among rows that share
 * one timestamp.
 */
#include "opc/ua/history/UaHistoryRead.h"

#include "config/Limits.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/history/UaHistoryStatus.h"

#include <algorithm>

namespace kvel::ua {
namespace {

using Phase = UaHistoryCursor::Phase;

// The read goes back in time when only its end is given or its start lies after its end.
bool descending(const UaRawDetails& raw) { return !raw.startMs || (raw.endMs && *raw.startMs > *raw.endMs); }
// Where the read begins and, unless it is open, where it ends.
std::int64_t firstAnchor(const UaRawDetails& raw) { return raw.startMs ? *raw.startMs : *raw.endMs; }
// Example: start 100, end 50 reads descending, with first anchor 100 and last anchor 50. With only
// end 50 it reads descending from 50 with no last anchor, limited by numValuesPerNode alone.
std::optional<std::int64_t> lastAnchor(const UaRawDetails& raw) { return raw.startMs ? raw.endMs : std::nullopt; }

UaHistoryValue rowValue(const HistorySample& row) {
  // The archive's NoValue marker becomes a missing value with BadNoCommunication instead of a
  // number.
  if (row.value == static_cast<double>(NoValue))
    return UaHistoryValue::missing(status::BadNoCommunication, dateTimeFromUtcMs(row.utcMs));
  return {UaHistoryValue::Type::Float, status::Good, row.value, dateTimeFromUtcMs(row.utcMs)};
}

UaHistoryValue noValue(std::uint32_t code, std::int64_t utcMs) {
  return UaHistoryValue::missing(code, dateTimeFromUtcMs(utcMs));
}

// The row at or beyond `anchor`, away from the read (`before`: the latest at or before it).
HistoryOutcome readBound(ArchiveHistory& archive, UaHistoryNodeRead& node, std::int64_t anchor, bool before) {
  // Asks for one row in the `before` direction. With before, the range ends at the anchor
  // inclusive; otherwise the range starts at the anchor.
  HistoryRange range;
  (before ? range.toUtcMs : range.fromUtcMs) = anchor;
  range.toIncluded = true;
  std::vector<HistorySample> rows;
  const HistoryOutcome outcome = archive.readRows(node.cursor.archiveId, range, before, 1, rows);
  if (outcome != HistoryOutcome::Ok) return outcome;
  // A bound counts in rows but not in rowsInRange, so readHistory can tell an empty range that
  // still found bounds.
  node.rows += rows.size();
  // When no row lies beyond the anchor, a BadBoundNotFound placeholder stamped at the anchor takes
  // the bound's place.
  node.values.push_back(rows.empty() ? noValue(historyStatus::BadBoundNotFound, anchor) : rowValue(rows.front()));
  return outcome;
}

HistoryOutcome readBody(ArchiveHistory& archive, UaHistoryNodeRead& node, std::size_t room) {
  UaHistoryCursor& cursor = node.cursor;
  const bool down = descending(cursor.raw);
  HistoryRange range;
  const std::int64_t first = cursor.lastMs.value_or(firstAnchor(cursor.raw));
  // A bound at the first anchor has already given the row that lies exactly there.
  const bool firstIncluded = cursor.lastMs.has_value() || !cursor.raw.returnBounds;
  const std::optional<std::int64_t> last = lastAnchor(cursor.raw);
  if (down) {
    range.toUtcMs = first;
    range.toIncluded = firstIncluded;
    range.fromUtcMs = last;
    // The far end is included only when start equals end; otherwise it is excluded here and, if
    // bounds were asked for, given by the end bound.
    range.fromIncluded = cursor.raw.startMs == cursor.raw.endMs;
  } else {
    range.fromUtcMs = first;
    range.fromIncluded = firstIncluded;
    range.toUtcMs = last;
    range.toIncluded = cursor.raw.startMs == cursor.raw.endMs;
  }
  // On a continuation, rows already given at lastMs are read again and skipped, and one row more
  // is asked for to show whether anything remains. Example: room 3, lastMs 500, givenAtLast 2 asks
  // for 6 rows and skips the two at 500.
  const std::size_t skip = cursor.lastMs ? cursor.givenAtLast : 0;
  std::vector<HistorySample> rows;
  const HistoryOutcome outcome = archive.readRows(cursor.archiveId, range, down, room + skip + 1, rows);
  if (outcome != HistoryOutcome::Ok) return outcome;
  std::size_t at = 0;
  while (at < skip && at < rows.size() && rows[at].utcMs == *cursor.lastMs) ++at;
  const std::size_t end = std::min(rows.size(), at + room);
  for (std::size_t i = at; i < end; ++i) {
    node.values.push_back(rowValue(rows[i]));
    // givenAtLast counts the rows given at the latest timestamp, across calls, for the next call's
    // skip.
    if (cursor.lastMs == rows[i].utcMs) {
      ++cursor.givenAtLast;
    } else {
      cursor.lastMs = rows[i].utcMs;
      cursor.givenAtLast = 1;
    }
  }
  node.rows += end - at;
  node.rowsInRange += end - at;
  // A row beyond room came back, so the body is unfinished and the phase stays Body.
  if (end < rows.size()) return outcome;
  // After the body, the end bound follows only when bounds were asked for and the range has a far
  // end.
  cursor.phase = cursor.raw.returnBounds && last ? Phase::EndBound : Phase::Done;
  return outcome;
}

HistoryOutcome readRaw(ArchiveHistory& archive, UaHistoryNodeRead& node) {
  UaHistoryCursor& cursor = node.cursor;
  const std::uint32_t asked = cursor.raw.numValuesPerNode;
  // A numValuesPerNode of 0 sets no limit of the client's own. Asking 10 with maxValues 1000 gives
  // 10; asking 0 gives 1000.
  const std::size_t limit = asked == 0 ? node.maxValues : std::min<std::size_t>(asked, node.maxValues);
  const bool down = descending(cursor.raw);
  HistoryOutcome outcome = HistoryOutcome::Ok;
  if (cursor.phase == Phase::StartBound) {
    // The start bound looks away from the read: an ascending read (down false) passes before true.
    outcome = readBound(archive, node, firstAnchor(cursor.raw), !down);
    cursor.phase = Phase::Body;
  }
  // Each phase runs only while room is left, so one call may stop between phases and the next
  // resumes there.
  if (outcome == HistoryOutcome::Ok && cursor.phase == Phase::Body && node.values.size() < limit)
    outcome = readBody(archive, node, limit - node.values.size());
  if (outcome == HistoryOutcome::Ok && cursor.phase == Phase::EndBound && node.values.size() < limit) {
    outcome = readBound(archive, node, *lastAnchor(cursor.raw), down);
    cursor.phase = Phase::Done;
  }
  // Example: if the start bound fills the limit, the phase is Body and more is true.
  node.more = cursor.phase != Phase::Done;
  return outcome;
}

std::int64_t intervalCount(const UaProcessedDetails& details) {
  // Rounds up, so a last partial interval counts: start 0, end 1000, interval 300 gives (1000 +
  // 299) / 300 = 4.
  return (details.endMs - details.startMs + details.intervalMs - 1) / details.intervalMs;
}

UaHistoryValue intervalValue(const UaProcessedDetails& details, std::int64_t index, const HistoryInterval* found) {
  const std::int64_t startMs = details.startMs + index * details.intervalMs;
  // With the example above, index 3 starts at 900, and 900 + 300 > 1000, so it is partial.
  const bool partial = startMs + details.intervalMs > details.endMs;
  const bool counting = details.aggregate == HistoryAggregate::Count;
  const bool calculated = counting || details.aggregate == HistoryAggregate::Average;
  const std::int64_t good = found ? found->goodRows : 0;
  const std::int64_t bad = found ? found->badRows : 0;
  // No good row gives BadNoData, except for Count, which reports 0.
  if (good == 0 && !counting) return noValue(historyStatus::BadNoData, startMs);
  // Any bad row makes the value UncertainDataSubNormal; historianBits adds the flags for
  // calculated and partial.
  std::uint32_t code = bad == 0 ? status::Good : historyStatus::UncertainDataSubNormal;
  code |= historyStatus::historianBits(calculated, partial);
  using Type = UaHistoryValue::Type;
  // Average and Count are stamped at the interval start; Start, End, Minimum and Maximum at the
  // found row's time. found is set there, since good is above 0.
  const DateTime at = dateTimeFromUtcMs(calculated ? startMs : found->valueUtcMs);
  // Count answers an Int32 of the good rows, Average a Double, and the others the archive value as
  // Float.
  if (counting) return {Type::Int32, code, static_cast<double>(static_cast<std::int32_t>(good)), at};
  return {calculated ? Type::Double : Type::Float, code, found->value, at};
}

HistoryOutcome readProcessed(ArchiveHistory& archive, UaHistoryNodeRead& node) {
  UaHistoryCursor& cursor = node.cursor;
  const UaProcessedDetails& details = cursor.aggregate;
  const std::int64_t total = intervalCount(details);
  // At most maxValues intervals per call: 4 intervals with maxValues 3 give 3 now and 1 on the
  // continuation.
  const std::int64_t count = std::min(total - cursor.nextInterval, static_cast<std::int64_t>(node.maxValues));
  const std::int64_t fromMs = details.startMs + cursor.nextInterval * details.intervalMs;
  // The last piece is clipped at endMs, so a partial interval is not read past the end.
  const std::int64_t toMs = std::min(details.endMs, fromMs + count * details.intervalMs);
  std::vector<HistoryInterval> intervals;
  const HistoryOutcome outcome =
      archive.readIntervals(cursor.archiveId, fromMs, toMs, details.intervalMs, details.aggregate, intervals);
  if (outcome != HistoryOutcome::Ok) return outcome;
  auto next = intervals.cbegin();
  for (std::int64_t i = 0; i < count; ++i) {
    while (next != intervals.cend() && next->index < i) ++next;
    const HistoryInterval* found = next != intervals.cend() && next->index == i ? &*next : nullptr;
    if (found) node.rows += static_cast<std::size_t>(found->goodRows + found->badRows);
    if (found) node.rowsInRange += static_cast<std::size_t>(found->goodRows + found->badRows);
    node.values.push_back(intervalValue(details, cursor.nextInterval + i, found));
  }
  cursor.nextInterval += count;
  node.more = cursor.nextInterval < total;
  return outcome;
}

}  // namespace

void readHistory(ArchiveHistory& archive, UaHistoryNodeRead& node) {
  const HistoryOutcome outcome = node.cursor.processed ? readProcessed(archive, node) : readRaw(archive, node);
  if (outcome != HistoryOutcome::Ok) {
    // Unavailable maps to BadDataUnavailable, and any other failure reads as BadTimeout; partial
    // values are discarded.
    node.status = outcome == HistoryOutcome::Unavailable ? historyStatus::BadDataUnavailable : status::BadTimeout;
    node.values.clear();
    node.more = false;
    return;
  }
  node.status = status::Good;
  // Bounds found outside an empty range are still given, for a trend to draw across it.
  if (node.rowsInRange == 0 && !node.more && !node.cursor.continued) {
    // This applies only to a first, complete read. A range with no rows whose two bounds were
    // found gives GoodNoData with those bounds. Without either bound, rows is 0, so the
    // placeholders are cleared too.
    node.status = historyStatus::GoodNoData;
    if (node.rows == 0) node.values.clear();
  }
  // Later calls become continuations, which never report GoodNoData.
  if (node.more) node.cursor.continued = true;
}

std::uint32_t startRawCursor(const UaRawDetails& details, UaHistoryCursor& cursor) {
  // A read with neither time, or with one time but no count (an open read without an end), is
  // rejected.
  if (!details.startMs && !details.endMs) return historyStatus::BadInvalidTimestampArgument;
  if ((!details.startMs || !details.endMs) && details.numValuesPerNode == 0)
    return historyStatus::BadInvalidTimestampArgument;
  cursor.processed = false;
  cursor.raw = details;
  // For a single instant (start equals end) the bound phases are skipped and returnBounds is
  // cleared, so readBody includes the first anchor.
  cursor.phase = details.returnBounds && details.startMs != details.endMs ? Phase::StartBound : Phase::Body;
  if (!details.returnBounds || details.startMs == details.endMs) cursor.raw.returnBounds = false;
  return status::Good;
}

std::uint32_t startProcessedCursor(const UaProcessedDetails& details, UaHistoryCursor& cursor) {
  if (details.endMs <= details.startMs) return historyStatus::BadInvalidTimestampArgument;
  if (details.intervalMs < 0) return historyStatus::BadInvalidArgument;
  cursor.processed = true;
  cursor.aggregate = details;
  // An intervalMs of 0 means one interval over the whole range: 0 to 1000 becomes a single 1000 ms
  // interval.
  if (cursor.aggregate.intervalMs == 0) cursor.aggregate.intervalMs = details.endMs - details.startMs;
  return status::Good;
}

}  // namespace kvel::ua
