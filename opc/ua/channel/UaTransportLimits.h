#pragma once

#include <cstdint>

namespace kvel::ua {

// What one connection may send and make the endpoint hold.
struct UaTransportLimits {
  std::uint32_t receiveBufferSize = 65536;         // largest chunk accepted
  std::uint32_t sendBufferSize = 65536;            // largest chunk sent
  std::uint32_t maxMessageSize = 4 * 1024 * 1024;  // largest request; also all incomplete ones together
  std::uint32_t maxChunkCount = 128;               // chunks of the requests not yet complete
  std::uint32_t maxResponseSize = 16 * 1024 * 1024;
  std::int64_t helloTimeoutMs = 10000;  // from connection to Hello, and to the first OpenSecureChannel
  std::uint32_t minChannelLifetimeMs = 10000;
  std::uint32_t maxChannelLifetimeMs = 600000;
  int maxEndpointUrlLength = 4096;
};

}  // namespace kvel::ua
