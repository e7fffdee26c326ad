#pragma once

#include "opc/OpcTypes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kvel {

// What an attached client asks of the server; the registry hands calls to it while the
// server lets clients in, so a session never needs the server's own class.
class OpcClientCalls {
 public:
  virtual std::vector<ItemInfo> browseForClient() const = 0;
  virtual std::vector<ItemReading> readForClient(std::span<const ItemHandle> handles, ReadMode mode) = 0;
  virtual std::vector<std::uint32_t> localesForClient() = 0;
  virtual GBServerOptions optionsForClient() const = 0;
  virtual void lockForClient(bool lock) = 0;
  virtual void detachForClient(std::uint32_t sessionId) = 0;

 protected:
  ~OpcClientCalls() = default;
};

}  // namespace kvel
