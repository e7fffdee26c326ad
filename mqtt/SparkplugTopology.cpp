/*
 * Turns the configuration into a snapshot of Sparkplug devices for one polling run and looks store
 * changes up in it. buildSparkplugTopology walks at most kMaxPoints points with at most
 * kMaxDevices devices each, gives every device a topic-safe id unique within the snapshot plus its
 * watched metrics, and records in positions where each point and device landed; deviceOf answers
 * from that table.
 */
#include "mqtt/SparkplugTopology.h"

#include "config/Configuration.h"
#include "config/DeviceCatalog.h"
#include "config/FixedName.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace kvel {
namespace {

SparkplugDevice deviceOf(const ConnectionPoint& point, const Device& device, const DeviceCatalog& catalog) {
  SparkplugDevice out;
  out.deviceId = sparkplugId(fixedName(point.name) + QLatin1Char('.') + fixedName(device.name));
  QSet<QString> names;
  for (int code = 0; code < kParameterCodes; ++code) {
    // Bit n of paramMask watches code n: a mask of 0b1010 yields codes 1 and 3, in ascending
    // order.
    if (!(device.paramMask & (1u << code))) continue;
    QString name = catalog.parameterName(code);
    // A metric name is the host's key: an unnamed or repeated parameter is told apart by code.
    if (name.isEmpty() || names.contains(name)) name += QStringLiteral(" (%1)").arg(code);
    names.insert(name);
    out.metrics.push_back({code, name});
  }
  out.state.watched = device.paramMask;
  std::copy(std::begin(device.values), std::end(device.values), out.state.values);
  std::copy(std::begin(device.qualities), std::end(device.qualities), out.state.qualities);
  return out;
}

}  // namespace

const SparkplugDevice* SparkplugTopology::deviceOf(const StoreChange& change) const {
  // Out-of-range point or device numbers would land on another gauge's slot of the flat table, so
  // they find nothing.
  if (change.point < 0 || change.point >= kMaxPoints || change.device < 0 || change.device >= kMaxDevices)
    return nullptr;
  const std::size_t at = static_cast<std::size_t>(change.point * kMaxDevices + change.device);
  if (at >= positions.size() || positions[at] < 0) return nullptr;
  return &devices[static_cast<std::size_t>(positions[at])];
}

QString sparkplugId(const QString& text) {
  QString id = text;
  for (QChar& c : id) {
    if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#')) c = QLatin1Char('_');
  }
  return id.isEmpty() ? QStringLiteral("_") : id;
}

SparkplugTopology buildSparkplugTopology(const Configuration& configuration, const DeviceCatalog& catalog,
                                         std::uint64_t generation, std::int64_t utcMs) {
  SparkplugTopology topology;
  topology.generation = generation;
  // Every slot starts at -1, so a point or device outside the configuration maps to no device.
  topology.positions.assign(static_cast<std::size_t>(kMaxPoints * kMaxDevices), -1);
  QSet<QString> ids;
  const int points = std::min<int>(configuration.pointCount, kMaxPoints);
  for (int p = 0; p < points; ++p) {
    const ConnectionPoint& point = configuration.points[p];
    const int devices = std::min<int>(point.deviceCount, kMaxDevices);
    for (int d = 0; d < devices; ++d) {
      SparkplugDevice device = deviceOf(point, point.devices[d], catalog);
      // Two gauges of one name on one point still need topics of their own.
      if (ids.contains(device.deviceId)) device.deviceId += QStringLiteral("_%1").arg(point.devices[d].address);
      ids.insert(device.deviceId);
      device.state.generation = generation;
      device.state.point = static_cast<std::int16_t>(p);
      device.state.device = static_cast<std::int16_t>(d);
      device.state.utcMs = utcMs;
      // The index is taken before push_back, so positions and devices stay in step.
      topology.positions[static_cast<std::size_t>(p * kMaxDevices + d)] = static_cast<int>(topology.devices.size());
      topology.devices.push_back(std::move(device));
    }
  }
  return topology;
}

}  // namespace kvel
