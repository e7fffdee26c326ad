#pragma once

#include "acquisition/StoreFeed.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kvel {

class Configuration;
struct DeviceCatalog;

struct SparkplugMetricDef {
  int code = 0;
  QString name;
};

// One gauge as the Sparkplug host sees it, with the store's state when the snapshot was taken.
struct SparkplugDevice {
  QString deviceId;
  std::vector<SparkplugMetricDef> metrics;  // the watched codes, ascending
  StoreChange state;
};

// The gauges of one polling run, taken on the thread that owns the configuration and handed to
// the publisher's thread, which never reads the configuration itself.
struct SparkplugTopology {
  std::uint64_t generation = 0;
  std::vector<SparkplugDevice> devices;
  // Position in `devices` of point × kMaxDevices + device; -1 where there is none.
  std::vector<int> positions;

  // Null when the change belongs to no device of the snapshot.
  const SparkplugDevice* deviceOf(const StoreChange& change) const;
};

// An edge node, device or host id for a topic level: the characters a topic level cannot hold
// (/ + #) become "_", as does an empty id.
QString sparkplugId(const QString& text);

SparkplugTopology buildSparkplugTopology(const Configuration& configuration, const DeviceCatalog& catalog,
                                         std::uint64_t generation, std::int64_t utcMs);

}  // namespace kvel
