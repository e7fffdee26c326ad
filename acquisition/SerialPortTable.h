#pragma once

#include "acquisition/EnumComPorts.h"
#include "acquisition/SerialLine.h"

#include <memory>
#include <vector>

namespace kvel {

// The lines the points may name, one per name from EnumComPorts, in that order; built once
// at start-up from serial ports, or in tests from lines in memory.
using SerialPortTable = std::vector<std::unique_ptr<SerialLine>>;

// Closed serial ports named and opened after the list; each receive event goes to onRxChar.
SerialPortTable CreateSerialPorts(const QList<SerialPortEntry>& ports, const SerialLine::RxCharHandler& onRxChar);

}  // namespace kvel
