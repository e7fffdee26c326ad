/*
 * Turns ticked list rows into series slots. The ArchiveId is taken from the row key, its last two
 * hex digits pick the chart, and slots are handed out in list order up to kTrendSlotCount.
 */
#include "archive/TrendSlots.h"

namespace kvel {

std::optional<int> chartForCode(int code) {
  switch (code) {
    case 1: return 0;
    case 9: return 1;
    case 2: return 2;
    default: return std::nullopt;
  }
}

std::optional<QString> archiveIdOfRowKey(const QString& rowKey) {
  const qsizetype bar = rowKey.indexOf(QLatin1Char('|'));
  // indexOf gives -1 when there is no bar. Example: "0A1B09|x" has its bar at 6.
  if (bar != 6) return std::nullopt;
  const QString id = rowKey.left(6);
  for (const QChar c : id) {
    // Only digits and uppercase A–F are accepted; lowercase hex is rejected.
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
      return std::nullopt;
  }
  return id;
}

SlotPlan assignSlots(const std::vector<TickedRow>& tickedRows) {
  SlotPlan plan;
  for (const TickedRow& row : tickedRows) {
    const std::optional<QString> id = archiveIdOfRowKey(row.rowKey);
    if (!id) continue;
    // Example: "0A1B09" gives "09", which is 9 and maps to chart 1. A failed parse gives 0, which
    // has no chart.
    const std::optional<int> chart = chartForCode(id->right(2).toInt(nullptr, 16));
    if (!chart) continue;
    plan.assignments.push_back({*id, *chart, row.deviceName});
    // The plan stops at the 30th charted row, and later rows are not looked at.
    if (static_cast<int>(plan.assignments.size()) == kTrendSlotCount) {
      plan.limitReached = true;
      break;
    }
  }
  return plan;
}

}  // namespace kvel
