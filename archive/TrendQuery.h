#pragma once

#include "archive/ArchiveSettings.h"
#include "archive/WallTime.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kvel {

// One archive row as the charts read it: DT as local wall-clock milliseconds since
// 1970-01-01 00:00 (no time zone applied) and V.
using TrendRow = WallSample;

// The rows of one ArchiveId after `fromWallMs` (from it on when `fromIncluded`) and before
// `toWallMs`, both local wall-clock milliseconds.
struct TrendItemRange {
  QString archiveId;
  std::int64_t fromWallMs = 0;
  bool fromIncluded = false;
  std::int64_t toWallMs = 0;
};

// The read side of the archive as the charts use it. connected() and settings() are asked on
// the main thread when a read is requested; select() runs on the charts' reader thread only.
class TrendQuery {
 public:
  virtual ~TrendQuery() = default;
  // The archive connection is open.
  virtual bool connected() const = 0;
  // The archive to read and how to attach to it, as the writer has it now.
  virtual ArchiveSettings settings() const = 0;
  // Runs a SELECT text on the archive named by `archive` in a read transaction of its own and
  // fetches all rows into rows; false, with no rows, when attaching, opening or fetching fails.
  virtual bool select(const ArchiveSettings& archive, const QString& sql, std::vector<TrendRow>& rows) = 0;
  // The rows of one item in a range, as select() gives them; by default through select() on VALS.
  virtual bool readItem(const ArchiveSettings& archive, const TrendItemRange& range, std::vector<TrendRow>& rows);
  // The rows of several items at once, rows[i] those of ranges[i]; false, with no rows, as
  // readItem. By default one readItem after the other.
  virtual bool readItems(const ArchiveSettings& archive, const std::vector<TrendItemRange>& ranges,
                         std::vector<std::vector<TrendRow>>& rows);
  // A second read side over an attachment of its own, so that two reads run at once; none
  // where reads cannot run side by side.
  virtual std::unique_ptr<TrendQuery> another() const { return nullptr; }
};

// DT and V of the rows of one ArchiveId strictly between two date-time literals.
QString trendSelectText(const QString& startLiteral, const QString& endLiteral, const QString& archiveId);
// DT and V of the rows of one ArchiveId from a date-time literal on (inclusive) and before another.
QString trendSelectSinceText(const QString& sinceLiteral, const QString& endLiteral, const QString& archiveId);

}  // namespace kvel
