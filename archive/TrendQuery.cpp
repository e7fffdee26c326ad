/*
 * Provides the default per-item reads on top of select() and builds the SQL text for a whole
 * window or for a window that includes its start. Wall-clock bounds are turned into local
 * date-times and then into database literals.
 */
#include "archive/TrendQuery.h"

#include "archive/SqlText.h"

namespace kvel {

bool TrendQuery::readItem(const ArchiveSettings& archive, const TrendItemRange& range, std::vector<TrendRow>& rows) {
  const QString from = FormatDbTime(localTimeOfWallMsecs(range.fromWallMs));
  const QString to = FormatDbTime(localTimeOfWallMsecs(range.toWallMs));
  return select(
      archive,
      range.fromIncluded ? trendSelectSinceText(from, to, range.archiveId) : trendSelectText(from, to, range.archiveId),
      rows);
}

bool TrendQuery::readItems(const ArchiveSettings& archive, const std::vector<TrendItemRange>& ranges,
                           std::vector<std::vector<TrendRow>>& rows) {
  // Each range gets an empty row list before any read, so rows[i] always lines up with ranges[i].
  rows.assign(ranges.size(), {});
  for (std::size_t i = 0; i < ranges.size(); ++i)
    if (!readItem(archive, ranges[i], rows[i])) {
      // On the first failure every item's rows are emptied again, so no partial result is
      // returned.
      rows.assign(ranges.size(), {});
      return false;
    }
  return true;
}

QString trendSelectText(const QString& startLiteral, const QString& endLiteral, const QString& archiveId) {
  // Both bounds are strict, matching the exclusive window start and end.
  return QStringLiteral("SELECT DT, V FROM VALS WHERE DT > '") + startLiteral + QStringLiteral("' AND DT < '") +
         endLiteral + QStringLiteral("' AND ID = '") + archiveId + QStringLiteral("';");
}

QString trendSelectSinceText(const QString& sinceLiteral, const QString& endLiteral, const QString& archiveId) {
  // The start is inclusive because the previous read ended with DT < its end. Starting at DT >=
  // that same end leaves no gap and reads no row twice.
  return QStringLiteral("SELECT DT, V FROM VALS WHERE DT >= '") + sinceLiteral + QStringLiteral("' AND DT < '") +
         endLiteral + QStringLiteral("' AND ID = '") + archiveId + QStringLiteral("';");
}

}  // namespace kvel
