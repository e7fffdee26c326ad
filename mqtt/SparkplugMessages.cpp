/*
 * Builds and reads the Sparkplug B protobuf payloads that the publisher sends and receives. Every
 * payload except NDEATH starts from stamped(), which sets the payload time and seq; metrics are
 * then appended in order, and serialized() turns the payload into bytes. NDEATH and NBIRTH both
 * carry the same bdSeq metric. restampPayload() parses kept bytes and changes only the payload's
 * time and seq. asksForRebirth() reads an incoming command.
 */
#include "mqtt/SparkplugMessages.h"

#include "config/Limits.h"
#include "mqtt/SparkplugPayload.pb.h"

namespace kvel {
namespace {

using Metric = sparkplug::Metric;

std::string utf8(const QString& text) { return text.toStdString(); }

// Quality travels as a "Quality" Int32 property; the int16 is sign-extended and then stored in the
// unsigned field, so 192 stays 192 and -2 becomes 0xFFFFFFFE.
void setQuality(Metric& metric, std::int16_t quality) {
  sparkplug::PropertySet* properties = metric.mutable_properties();
  properties->add_keys(utf8(sparkplug::kQuality));
  sparkplug::PropertyValue* value = properties->add_values();
  value->set_type(sparkplug::Int32);
  value->set_int_value(static_cast<std::uint32_t>(static_cast<std::int32_t>(quality)));
}

// Each metric keeps the reading's own time stamp, not the payload's. A reading whose published
// quality is not good goes as null, so a host never sees a number with a bad quality: NoValue with
// a good quality becomes null with quality 0x00.
void addReading(sparkplug::Payload& payload, DeviceMessage kind, const GaugeReading& reading) {
  Metric& metric = *payload.add_metrics();
  if (kind != DeviceMessage::Data) metric.set_name(utf8(reading.name));
  if (kind != DeviceMessage::Historical) metric.set_alias(reading.alias);
  metric.set_timestamp(static_cast<std::uint64_t>(reading.utcMs));
  metric.set_datatype(sparkplug::Float);
  if (kind == DeviceMessage::Historical) metric.set_is_historical(true);
  const std::int16_t quality = publishedQuality(reading.value, reading.quality);
  if (quality == QualityGood)
    metric.set_float_value(reading.value);
  else
    metric.set_is_null(true);
  setQuality(metric, quality);
}

// Names go only with the birth (`named`); NDATA relies on the aliases from NBIRTH. Every counter
// carries the same nowMs.
void addCounters(sparkplug::Payload& payload, std::int64_t nowMs, const std::vector<NodeCounter>& counters,
                 bool named) {
  for (const NodeCounter& counter : counters) {
    Metric& metric = *payload.add_metrics();
    if (named) metric.set_name(utf8(counter.name));
    metric.set_alias(counter.alias);
    metric.set_timestamp(static_cast<std::uint64_t>(nowMs));
    metric.set_datatype(sparkplug::UInt64);
    metric.set_long_value(counter.value);
  }
}

// The bdSeq metric goes by name only, with no alias, as Int64.
void addBdSeq(sparkplug::Payload& payload, std::uint64_t bdSeq, std::int64_t nowMs) {
  Metric& metric = *payload.add_metrics();
  metric.set_name(utf8(sparkplug::kBdSeq));
  metric.set_timestamp(static_cast<std::uint64_t>(nowMs));
  metric.set_datatype(sparkplug::Int64);
  metric.set_long_value(bdSeq);
}

std::string serialized(const sparkplug::Payload& payload) {
  std::string bytes;
  payload.SerializeToString(&bytes);
  return bytes;
}

sparkplug::Payload stamped(std::int64_t nowMs, std::uint64_t seq) {
  sparkplug::Payload payload;
  payload.set_timestamp(static_cast<std::uint64_t>(nowMs));
  payload.set_seq(seq);
  return payload;
}

}  // namespace

std::int16_t publishedQuality(float value, std::int16_t quality) {
  // Only NoValue with a good quality is changed. Any other quality passes through as it is,
  // whatever the value.
  return value == NoValue && quality == QualityGood ? sparkplug::kQualityBad : quality;
}

// No seq: this payload becomes the connection's will before any session exists, so no seq of that
// session can be known.
std::string encodeNodeDeath(std::uint64_t bdSeq, std::int64_t nowMs) {
  sparkplug::Payload payload;
  payload.set_timestamp(static_cast<std::uint64_t>(nowMs));
  addBdSeq(payload, bdSeq, nowMs);
  return serialized(payload);
}

std::string encodeNodeBirth(std::uint64_t bdSeq, std::int64_t nowMs, const std::vector<NodeCounter>& counters) {
  // The birth always starts the sequence at seq 0. The Rebirth metric with the value false shows
  // hosts that the command is accepted.
  sparkplug::Payload payload = stamped(nowMs, 0);
  addBdSeq(payload, bdSeq, nowMs);
  Metric& rebirth = *payload.add_metrics();
  rebirth.set_name(utf8(sparkplug::kRebirth));
  rebirth.set_timestamp(static_cast<std::uint64_t>(nowMs));
  rebirth.set_datatype(sparkplug::Boolean);
  rebirth.set_boolean_value(false);
  addCounters(payload, nowMs, counters, true);
  return serialized(payload);
}

std::string encodeNodeData(std::int64_t nowMs, std::uint64_t seq, const std::vector<NodeCounter>& counters) {
  sparkplug::Payload payload = stamped(nowMs, seq);
  addCounters(payload, nowMs, counters, false);
  return serialized(payload);
}

std::string encodeDeviceMessage(DeviceMessage kind, std::int64_t nowMs, std::uint64_t seq,
                                const std::vector<GaugeReading>& readings) {
  sparkplug::Payload payload = stamped(nowMs, seq);
  for (const GaugeReading& reading : readings) addReading(payload, kind, reading);
  return serialized(payload);
}

std::string encodeDeviceDeath(std::int64_t nowMs, std::uint64_t seq) { return serialized(stamped(nowMs, seq)); }

std::string restampPayload(const std::string& bytes, std::int64_t nowMs, std::uint64_t seq) {
  // Only the payload's time and seq change; the metrics, with their own time stamps, names and
  // historical flags, stay as they were kept. Bytes that cannot be parsed give an empty result.
  sparkplug::Payload payload;
  if (!payload.ParseFromString(bytes)) return {};
  payload.set_timestamp(static_cast<std::uint64_t>(nowMs));
  payload.set_seq(seq);
  return serialized(payload);
}

bool asksForRebirth(const void* data, int size) {
  sparkplug::Payload payload;
  if (!payload.ParseFromArray(data, size)) return false;
  for (const Metric& metric : payload.metrics()) {
    // True only for a metric with the Rebirth name whose boolean is set and true; unparseable
    // bytes and other commands give false.
    if (metric.name() == utf8(sparkplug::kRebirth) && metric.has_boolean_value() && metric.boolean_value()) return true;
  }
  return false;
}

}  // namespace kvel
