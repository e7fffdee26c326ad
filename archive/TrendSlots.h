#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kvel {

inline constexpr int kTrendSlotCount = 30;
inline constexpr int kTrendChartCount = 3;

// A ticked row of the parameter list, in list order.
struct TickedRow {
  QString rowKey;  // "%02X%02X%02X|point.device.parameter"
  QString deviceName;
  QString parameterName;
};

// What one series slot shows.
struct SlotAssignment {
  QString archiveId;
  int chart = 0;  // index into the three charts
  QString title;  // the device name, shown in the legend
};

struct SlotPlan {
  std::vector<SlotAssignment> assignments;  // slot s takes assignments[s]
  bool limitReached = false;                // all 30 slots were taken: the operator is told
};

// The chart of a parameter code: 1 level, 9 pressure, 2 temperature; none for the others.
std::optional<int> chartForCode(int code);

// The ArchiveId of a row key when it is one: six hexadecimal digits before the first "|".
std::optional<QString> archiveIdOfRowKey(const QString& rowKey);

// Slots go to the charted rows in list order. A row without a chart of its own (another code
// or a malformed key) takes no slot; rows after the 30th charted row are not charted.
SlotPlan assignSlots(const std::vector<TickedRow>& tickedRows);

}  // namespace kvel
