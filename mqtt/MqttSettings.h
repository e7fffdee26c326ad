#pragma once

#include <QString>

#include <cstdint>

namespace kvel {

inline constexpr quint16 kMqttPort = 1883;
inline constexpr quint16 kMqttTlsPort = 8883;
inline constexpr int kDefaultMqttKeepAliveS = 30;
// Changes that wait for the broker, on disk: days of a small site, hours of a full one.
inline constexpr std::int64_t kDefaultMqttSpoolMb = 256;

// The [MQTT] section of kvel.ini, read and checked: what the Sparkplug publisher needs.
struct MqttSettings {
  bool enabled = false;
  QString host;
  quint16 port = kMqttPort;
  bool tls = false;
  QString caFile;
  QString certFile;
  QString keyFile;
  QString user;
  QString password;  // from its own file, never from kvel.ini
  QString groupId;
  QString edgeNodeId;
  QString primaryHostId;  // empty: no primary host is followed
  int keepAliveS = kDefaultMqttKeepAliveS;
  std::int64_t spoolLimitBytes = kDefaultMqttSpoolMb << 20;
  QString spoolFolder;
};

}  // namespace kvel
