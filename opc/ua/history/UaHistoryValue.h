#pragma once

#include "opc/ua/encoding/UaBinaryWriter.h"
#include "opc/ua/monitoring/UaMonitoredItem.h"

#include <cstdint>
#include <vector>

namespace kvel::ua {

// One value of a history answer. A trend's request carries a million or more of them, so each
// is kept flat, without a Variant of its own, and written straight into the answer.
struct UaHistoryValue {
  enum class Type : std::uint8_t { None, Float, Double, Int32 };
  Type type = Type::None;
  std::uint32_t status = 0;  // Good
  double number = 0.0;
  DateTime sourceTimestamp;
  bool operator==(const UaHistoryValue&) const = default;

  static UaHistoryValue missing(std::uint32_t status, DateTime at) { return {Type::None, status, 0.0, at}; }
};

// The values as an array of DataValue, each with its source time stamp unless `timestamps` is
// Neither (the archive keeps no server time stamp).
void writeHistoryValues(UaBinaryWriter& w, const std::vector<UaHistoryValue>& values, TimestampsToReturn timestamps);

}  // namespace kvel::ua
