#include "acquisition/SerialPortTable.h"

#include "acquisition/TComPort.h"

namespace kvel {

SerialPortTable CreateSerialPorts(const QStringList& names, const SerialLine::RxCharHandler& onRxChar) {
  SerialPortTable table;
  table.reserve(static_cast<std::size_t>(names.size()));
  for (const QString& name : names) {
    auto port = std::make_unique<TComPort>();
    port->SetPort(name);
    port->SetOnRxChar(onRxChar);
    table.push_back(std::move(port));
  }
  return table;
}

}  // namespace kvel
