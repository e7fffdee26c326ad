/*
 * Builds one port object per listed entry, in list order, each named, pointed at its device and
 * sharing the one receive handler; none is opened here.
 */
#include "acquisition/SerialPortTable.h"

#include "acquisition/TComPort.h"

namespace kvel {

SerialPortTable CreateSerialPorts(const QList<SerialPortEntry>& ports, const SerialLine::RxCharHandler& onRxChar) {
  SerialPortTable table;
  table.reserve(static_cast<std::size_t>(ports.size()));
  for (const SerialPortEntry& entry : ports) {
    auto port = std::make_unique<TComPort>();
    port->SetPort(entry.name);
    port->SetDevicePath(entry.path);
    port->SetOnRxChar(onRxChar);
    table.push_back(std::move(port));
  }
  return table;
}

}  // namespace kvel
