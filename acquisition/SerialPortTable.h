#pragma once

#include "acquisition/SerialLine.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace kvel {

// The lines the points may name, one per name from EnumComPorts, in that order; built once
// at start-up from serial ports, or in tests from lines in memory.
using SerialPortTable = std::vector<std::unique_ptr<SerialLine>>;

// Closed serial ports named after the list; each receive event goes to onRxChar.
SerialPortTable CreateSerialPorts(const QStringList& names, const SerialLine::RxCharHandler& onRxChar);

}  // namespace kvel
