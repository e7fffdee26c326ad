/*
 * Keeps the edge node's Sparkplug state for the current polling run and turns it into messages
 * through a SparkplugSink. adopt installs a new set of gauges, births announces the node and then
 * each gauge, apply compares each store change with the values last told and sends only what
 * differs, counters sends changed node counters, and replay sends spool records again as
 * historical data. m_born is the shared switch: any failed send clears it, and from then on device
 * data goes to sink.keep as records until births succeed again.
 */
#include "mqtt/SparkplugSession.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <set>

namespace kvel {
namespace {

// What a host sees of a reading: its quality, and its value while good.
bool sameAsTold(float oldValue, std::int16_t oldQuality, float value, std::int16_t quality) {
  // Good and not-good readings are told apart first, so a change of quality alone is always news.
  const std::int16_t before = publishedQuality(oldValue, oldQuality);
  const std::int16_t now = publishedQuality(value, quality);
  if (before != now) return false;
  // Outside good quality the value is not told, so it does not matter here. Good values are
  // compared bit for bit, so a NaN that stays NaN counts as the same, while 0.0 becoming -0.0
  // counts as a change.
  return now != QualityGood || std::memcmp(&oldValue, &value, sizeof value) == 0;
}

}  // namespace

// A kept record: the device id's length and UTF-8 bytes, then the historical payload.
QByteArray SparkplugSession::recordOf(const QString& deviceId, const std::vector<GaugeReading>& readings) {
  const QByteArray id = deviceId.toUtf8();
  const std::string payload = encodeDeviceMessage(DeviceMessage::Historical, 0, 0, readings);
  // Example: device id "P1.G" gives the bytes 04 00, then the four id bytes, then the payload;
  // replay reads the record back the same way.
  char length[2];
  qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(id.size()), length);
  return QByteArray(length, 2) + id + QByteArray(payload.data(), static_cast<qsizetype>(payload.size()));
}

SparkplugSession::SparkplugSession(QString groupId, QString edgeNodeId)
    : m_groupId(std::move(groupId)), m_edgeNodeId(std::move(edgeNodeId)) {}

QString SparkplugSession::nodeTopic(const QString& type) const {
  return QStringLiteral("%1/%2/%3/%4").arg(sparkplug::kNamespace, m_groupId, type, m_edgeNodeId);
}

QString SparkplugSession::deviceTopic(const QString& type, const QString& deviceId) const {
  return nodeTopic(type) + QLatin1Char('/') + deviceId;
}

std::uint64_t SparkplugSession::nextSeq() {
  // Wraps within 0–255, so after 255 comes 0.
  m_seq = (m_seq + 1) % 256;
  return m_seq;
}

std::uint64_t SparkplugSession::aliasOf(std::size_t gauge, int code) const {
  // Each gauge owns a block of kParameterCodes aliases above kDeviceAliasBase: gauge 2, code 5
  // gets 1000 + 2 × kParameterCodes + 5, apart from the line counters and from every other gauge.
  return kDeviceAliasBase + gauge * kParameterCodes + static_cast<std::uint64_t>(code);
}

std::vector<GaugeReading> SparkplugSession::readings(std::size_t gauge, const std::vector<int>& codes) const {
  const Gauge& g = m_devices[gauge];
  std::vector<GaugeReading> out;
  out.reserve(codes.size());
  // Readings follow the order of the gauge's metrics, not of `codes`.
  for (const SparkplugMetricDef& metric : g.device.metrics) {
    if (std::find(codes.begin(), codes.end(), metric.code) == codes.end()) continue;
    const auto c = static_cast<std::size_t>(metric.code);
    out.push_back(
        {metric.name, aliasOf(gauge, metric.code), g.times[c], g.device.state.values[c], g.device.state.qualities[c]});
  }
  return out;
}

void SparkplugSession::adopt(SparkplugTopology topology, std::int64_t nowMs, const std::vector<NodeCounter>& counters,
                             std::uint64_t bdSeq, SparkplugSink& sink) {
  std::set<QString> staying;
  for (const SparkplugDevice& device : topology.devices) staying.insert(device.deviceId);
  // Only a born node has told the host of its gauges, so only then do the vanished ones need a
  // DDEATH, sent before the new births.
  if (m_born) {
    for (const Gauge& gauge : m_devices) {
      if (!staying.count(gauge.device.deviceId))
        sink.send(deviceTopic(QStringLiteral("DDEATH"), gauge.device.deviceId), encodeDeviceDeath(nowMs, nextSeq()));
    }
  }
  m_devices.clear();
  for (SparkplugDevice& device : topology.devices) {
    Gauge gauge{std::move(device), {}};
    // Every metric starts with the snapshot's time until a change gives it its own.
    gauge.times.fill(gauge.device.state.utcMs);
    m_devices.push_back(std::move(gauge));
  }
  topology.devices.clear();
  m_topology = std::move(topology);
  if (m_born) births(bdSeq, nowMs, counters, sink);
}

bool SparkplugSession::births(std::uint64_t bdSeq, std::int64_t nowMs, const std::vector<NodeCounter>& counters,
                              SparkplugSink& sink) {
  // Cleared first, so a send that fails halfway leaves the session unborn and births due again.
  // seq restarts so the first DBIRTH takes 1.
  m_born = false;
  m_seq = 0;
  if (!sink.send(nodeTopic(QStringLiteral("NBIRTH")), encodeNodeBirth(bdSeq, nowMs, counters))) return false;
  // Counter values count as told only once the NBIRTH went out; counters() compares against them.
  m_counterValues.clear();
  for (const NodeCounter& counter : counters) m_counterValues.push_back(counter.value);
  for (std::size_t i = 0; i < m_devices.size(); ++i) {
    std::vector<int> codes;
    for (const SparkplugMetricDef& metric : m_devices[i].device.metrics) codes.push_back(metric.code);
    const std::string payload = encodeDeviceMessage(DeviceMessage::Birth, nowMs, nextSeq(), readings(i, codes));
    if (!sink.send(deviceTopic(QStringLiteral("DBIRTH"), m_devices[i].device.deviceId), payload)) return false;
  }
  m_born = true;
  return true;
}

void SparkplugSession::apply(const StoreChange& change, SparkplugSink& sink) {
  // Changes from an earlier polling run refer to other positions and are dropped.
  if (change.generation != m_topology.generation) return;
  const SparkplugDevice* device = m_topology.deviceOf(change);
  if (!device) return;
  const auto gauge = static_cast<std::size_t>(
      m_topology.positions[static_cast<std::size_t>(change.point * kMaxDevices + change.device)]);
  Gauge& g = m_devices[gauge];
  std::vector<int> changed;
  for (const SparkplugMetricDef& metric : g.device.metrics) {
    const auto c = static_cast<std::size_t>(metric.code);
    StoreChange& state = g.device.state;
    // The state is updated even while unborn, so the next births carry the latest values.
    if (sameAsTold(state.values[c], state.qualities[c], change.values[c], change.qualities[c])) continue;
    state.values[c] = change.values[c];
    state.qualities[c] = change.qualities[c];
    g.times[c] = change.utcMs;
    changed.push_back(metric.code);
  }
  if (changed.empty()) return;
  const std::vector<GaugeReading> told = readings(gauge, changed);
  const QByteArray record = recordOf(g.device.deviceId, told);
  // The record goes along with the send so the data can still be kept if the broker never confirms
  // it.
  if (m_born) {
    const std::uint64_t seq = nextSeq();
    if (sink.send(deviceTopic(QStringLiteral("DDATA"), g.device.deviceId),
                  encodeDeviceMessage(DeviceMessage::Data, change.utcMs, seq, told), record))
      return;
    // A failed send makes the session unborn; this change and later ones are kept until births
    // succeed.
    m_born = false;
  }
  sink.keep(record);
}

void SparkplugSession::counters(std::int64_t nowMs, const std::vector<NodeCounter>& counters, SparkplugSink& sink) {
  // A counter list of another length than at birth cannot be matched index by index, so nothing is
  // sent.
  if (!m_born || counters.size() != m_counterValues.size()) return;
  std::vector<NodeCounter> changed;
  for (std::size_t i = 0; i < counters.size(); ++i) {
    if (counters[i].value == m_counterValues[i]) continue;
    changed.push_back(counters[i]);
    m_counterValues[i] = counters[i].value;
  }
  if (!changed.empty() && !sink.send(nodeTopic(QStringLiteral("NDATA")), encodeNodeData(nowMs, nextSeq(), changed)))
    m_born = false;
}

bool SparkplugSession::replay(const QByteArray& record, std::int64_t nowMs, SparkplugSink& sink, bool& skipped) {
  skipped = false;
  if (!m_born) return false;
  skipped = true;
  // Records too short for their own header count as skipped rather than failed, so the caller can
  // drop them and go on.
  if (record.size() < 2) return true;
  const auto idBytes = qFromLittleEndian<std::uint16_t>(record.constData());
  if (record.size() < 2 + idBytes) return true;
  const QString deviceId = QString::fromUtf8(record.constData() + 2, idBytes);
  const bool known =
      std::any_of(m_devices.begin(), m_devices.end(), [&](const Gauge& g) { return g.device.deviceId == deviceId; });
  // A gauge outside the current polling run has no birth at the host, so its record is skipped.
  if (!known) return true;
  const std::string kept(record.constData() + 2 + idBytes, static_cast<std::size_t>(record.size() - 2 - idBytes));
  // The payload takes the next seq without advancing it; seq moves only after a successful send,
  // so a skipped or failed record leaves the numbering unbroken. An empty result means the kept
  // payload could not be restamped.
  const std::string payload = restampPayload(kept, nowMs, (m_seq + 1) % 256);
  if (payload.empty()) return true;
  skipped = false;
  if (!sink.send(deviceTopic(QStringLiteral("DDATA"), deviceId), payload, record)) {
    m_born = false;
    return false;
  }
  nextSeq();
  return true;
}

}  // namespace kvel
