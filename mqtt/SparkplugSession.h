#pragma once

#include "acquisition/StoreFeed.h"
#include "mqtt/SparkplugMessages.h"
#include "mqtt/SparkplugTopology.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvel {

// Where the session's messages go: to the broker, or, for device data that cannot be sent
// now, to the spool as a record for later.
class SparkplugSink {
 public:
  virtual ~SparkplugSink() = default;
  // `unconfirmed`, when given, is the record to keep should the broker never confirm the
  // message: device data must not be lost with a connection that breaks under it.
  virtual bool send(const QString& topic, const std::string& payload, const QByteArray& unconfirmed = {}) = 0;
  virtual void keep(const QByteArray& record) = 0;
};

// The edge node's side of Sparkplug for one broker session and across them: the gauges of the
// current polling run with the values last told, births, data of what changed, deaths of gauges
// that went away, seq and aliases. Runs on one thread and knows nothing of the connection.
class SparkplugSession {
 public:
  SparkplugSession(QString groupId, QString edgeNodeId);

  QString nodeTopic(const QString& type) const;
  QString deviceTopic(const QString& type, const QString& deviceId) const;

  bool born() const { return m_born; }
  std::uint64_t generation() const { return m_topology.generation; }
  int deviceCount() const { return static_cast<int>(m_devices.size()); }

  // The gauges of a new polling run. While born, gauges that went away get a DDEATH and
  // everything is born again.
  void adopt(SparkplugTopology topology, std::int64_t nowMs, const std::vector<NodeCounter>& counters,
             std::uint64_t bdSeq, SparkplugSink& sink);
  // NBIRTH, then a DBIRTH per gauge with its values as they stand; false when a send failed.
  bool births(std::uint64_t bdSeq, std::int64_t nowMs, const std::vector<NodeCounter>& counters, SparkplugSink& sink);
  // The connection is gone, or the primary host: births are due again.
  void unborn() { m_born = false; }

  // An answer or a silence: what changed goes out live while born, else to the spool.
  void apply(const StoreChange& change, SparkplugSink& sink);
  // Changed node counters as NDATA; only while born.
  void counters(std::int64_t nowMs, const std::vector<NodeCounter>& counters, SparkplugSink& sink);
  // Sends one kept record as historical data. Sent: true. A record of a gauge that is not born
  // now, or that cannot be read, is skipped (true, `skipped` set); false when the send failed.
  bool replay(const QByteArray& record, std::int64_t nowMs, SparkplugSink& sink, bool& skipped);

 private:
  struct Gauge {
    SparkplugDevice device;
    std::array<std::int64_t, kParameterCodes> times{};
  };

  std::uint64_t nextSeq();
  std::uint64_t aliasOf(std::size_t gauge, int code) const;
  std::vector<GaugeReading> readings(std::size_t gauge, const std::vector<int>& codes) const;
  static QByteArray recordOf(const QString& deviceId, const std::vector<GaugeReading>& readings);

  QString m_groupId;
  QString m_edgeNodeId;
  SparkplugTopology m_topology;
  std::vector<Gauge> m_devices;
  std::vector<std::uint64_t> m_counterValues;
  std::uint64_t m_seq = 0;
  bool m_born = false;
};

// The aliases of the line counters; device metrics take theirs above kDeviceAliasBase.
inline constexpr std::uint64_t kDeviceAliasBase = 1000;

}  // namespace kvel
