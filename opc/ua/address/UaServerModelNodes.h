#pragma once

#include "opc/ua/address/UaAddressSpace.h"
#include "opc/ua/channel/UaServerLimits.h"

namespace kvel::ua {

// What generic clients read at connect besides the status: the server's capabilities with the
// limits it enforces, its (switched-off) diagnostics, the names of the server states, and the
// type the items have. After addStandardNodes; `limits` must outlive the address space.
void addServerModelNodes(UaAddressSpace& space, const UaServerLimits& limits);

}  // namespace kvel::ua
