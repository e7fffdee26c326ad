#pragma once

#include "opc/OpcTypes.h"
#include "opc/ua/encoding/UaTypes.h"

#include <deque>

namespace kvel::ua {

enum class MonitoringMode : std::uint32_t { Disabled = 0, Sampling = 1, Reporting = 2 };
enum class TimestampsToReturn : std::uint32_t { Source = 0, Server = 1, Both = 2, Neither = 3 };
enum class DataChangeTrigger : std::uint32_t { Status = 0, StatusValue = 1, StatusValueTimestamp = 2 };

// One monitored attribute. Item values arrive with the toolkit's batches; every other
// attribute is sampled at its interval.
struct UaMonitoredItem {
  std::uint32_t id = 0;
  std::uint32_t clientHandle = 0;
  NodeId node;
  std::uint32_t attributeId = 0;
  ItemHandle item = 0;  // the Value of an item variable, else 0
  MonitoringMode mode = MonitoringMode::Reporting;
  double samplingIntervalMs = 0;
  std::uint32_t queueSize = 1;
  bool discardOldest = true;
  TimestampsToReturn timestamps = TimestampsToReturn::Source;
  DataChangeTrigger trigger = DataChangeTrigger::StatusValue;
  double absoluteDeadband = 0;
  std::optional<DataValue> last;
  std::deque<DataValue> queue;
  std::int64_t nextSampleMs = 0;

  // Keeps the value when it differs from the last one as the filter counts difference;
  // queues it while reporting or sampling, within the queue size.
  void offer(const DataValue& value);
};

// The value with the time stamps the client asked for.
DataValue withTimestamps(const DataValue& value, TimestampsToReturn timestamps);

}  // namespace kvel::ua
