#pragma once

#include "acquisition/TComPort.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace kvel {

// The port objects, one per name from EnumComPorts, in that order; built once at start-up.
using SerialPortTable = std::vector<std::unique_ptr<TComPort>>;

// Closed port objects named after the list; each receive event goes to onRxChar.
SerialPortTable CreateSerialPorts(const QStringList& names, const TCustomComPort::RxCharHandler& onRxChar);

}  // namespace kvel
