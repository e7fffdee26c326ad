#pragma once

#include "acquisition/TCustomComPort.h"

namespace kvel {

// The port objects of the serial-port table.
class TComPort final : public TCustomComPort {
 public:
  using TCustomComPort::TCustomComPort;
};

}  // namespace kvel
