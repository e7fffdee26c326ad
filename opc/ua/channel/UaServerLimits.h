#pragma once

#include "opc/ua/channel/UaTransportLimits.h"

#include <cstddef>
#include <cstdint>

namespace kvel::ua {

inline constexpr std::size_t kDefaultChannelsPerPeer = 20;
inline constexpr double kDefaultMaxSessionTimeoutMs = 600000;

struct UaServerLimits {
  UaTransportLimits transport;
  std::size_t maxChannels = 120;
  // Connections from one address; a site's SCADA, HMI and historian need a few each.
  std::size_t maxChannelsPerPeer = kDefaultChannelsPerPeer;
  std::size_t maxSessions = 100;
  // Sessions are cheap to ask for and dear to hold: one channel or one address cannot take them all.
  std::size_t maxSessionsPerChannel = 10;
  std::size_t maxSessionsPerPeer = 50;
  std::int64_t activationTimeoutMs = 5000;  // from CreateSession to its ActivateSession
  std::size_t maxSubscriptionsPerSession = 20;
  std::size_t maxMonitoredItemsPerSession = 5000;
  std::size_t maxPublishRequestsPerSession = 20;
  std::size_t maxContinuationPointsPerSession = 10;
  // A trend of a few hundred items asks in one request, and each item past the request's share
  // needs a point of its own. A point is a position in a read (some 300 bytes whatever the rows),
  // so 1000 points cost a session about 300 kB.
  std::size_t maxHistoryContinuationPointsPerSession = 1000;
  std::size_t maxOperationsPerRequest = 10000;  // nodes of a Read, Browse, ...
  std::uint32_t maxQueueSize = 10;              // values kept per monitored item
  double minSamplingIntervalMs = 50;
  double minSessionTimeoutMs = 10000;
  double maxSessionTimeoutMs = kDefaultMaxSessionTimeoutMs;  // [OPCUA] SESSION_TIMEOUT
};

}  // namespace kvel::ua
