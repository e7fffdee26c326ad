#pragma once

#include "opc/OpcTypes.h"

#include <vector>

namespace kvel {

// The items' values as the store takes them, between the once-a-second publications: what
// lets an OPC UA client sampling faster than a second see every answer. Called on the
// endpoint's thread only.
class ItemChangeSource {
 public:
  virtual ~ItemChangeSource() = default;
  // Appends what changed since the last call, by item number (the handle is left 0).
  virtual void takeItemUpdates(std::vector<ItemUpdate>& out) = 0;
};

}  // namespace kvel
