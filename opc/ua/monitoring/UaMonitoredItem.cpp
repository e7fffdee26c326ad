/*
 * Decides which values a monitored item keeps and queues, and strips time stamps the client did
 * not ask for. offer compares a new value with the last one it kept, using the trigger and the
 * deadband, then appends it to the bounded queue.
 */
#include "opc/ua/monitoring/UaMonitoredItem.h"

#include <cmath>

namespace kvel::ua {

namespace {
// The deadband applies only when both values are scalar Floats: with a deadband of 0.5, 10.0 to
// 10.4 is no change and 10.0 to 10.6 is one. Any other value compares by equality.
bool valueChanged(const DataValue& a, const DataValue& b, double deadband) {
  if (deadband > 0 && a.value && b.value && a.value->type == BuiltinType::Float &&
      b.value->type == BuiltinType::Float && !a.value->isArray && !b.value->isArray) {
    return std::fabs(double(std::get<float>(a.value->values[0])) - double(std::get<float>(b.value->values[0]))) >
           deadband;
  }
  return a.value != b.value;
}
}  // namespace

void UaMonitoredItem::offer(const DataValue& value) {
  if (mode == MonitoringMode::Disabled) return;
  // Without a last value, the first value is always kept.
  if (last) {
    const bool statusChanged = last->status.value_or(0) != value.status.value_or(0);
    bool changed = statusChanged;
    if (trigger != DataChangeTrigger::Status) changed = changed || valueChanged(*last, value, absoluteDeadband);
    if (trigger == DataChangeTrigger::StatusValueTimestamp)
      changed = changed || last->sourceTimestamp != value.sourceTimestamp;
    if (!changed) return;
  }
  last = value;
  // When the queue is full, discardOldest drops the front; otherwise the newest queued value is
  // replaced by this one.
  if (queue.size() >= queueSize) {
    if (discardOldest)
      queue.pop_front();
    else
      queue.pop_back();
  }
  queue.push_back(value);
}

DataValue withTimestamps(const DataValue& value, TimestampsToReturn timestamps) {
  DataValue out = value;
  if (timestamps == TimestampsToReturn::Server || timestamps == TimestampsToReturn::Neither)
    out.sourceTimestamp.reset();
  if (timestamps == TimestampsToReturn::Source || timestamps == TimestampsToReturn::Neither)
    out.serverTimestamp.reset();
  return out;
}

}  // namespace kvel::ua
