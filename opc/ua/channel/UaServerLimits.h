#pragma once

#include "opc/ua/channel/UaTransportLimits.h"

#include <cstddef>
#include <cstdint>

namespace kvel::ua {

inline constexpr std::size_t kDefaultChannelsPerPeer = 20;

struct UaServerLimits {
  UaTransportLimits transport;
  std::size_t maxChannels = 120;
  // Connections from one address; a site's SCADA, HMI and historian need a few each.
  std::size_t maxChannelsPerPeer = kDefaultChannelsPerPeer;
  std::size_t maxSessions = 100;
  std::size_t maxSubscriptionsPerSession = 20;
  std::size_t maxMonitoredItemsPerSession = 5000;
  std::size_t maxPublishRequestsPerSession = 20;
  std::size_t maxContinuationPointsPerSession = 10;
  std::size_t maxOperationsPerRequest = 10000;  // nodes of a Read, Browse, ...
  std::uint32_t maxQueueSize = 10;              // values kept per monitored item
  double minSamplingIntervalMs = 50;
  double minSessionTimeoutMs = 10000;
  double maxSessionTimeoutMs = 3600000;
};

}  // namespace kvel::ua
