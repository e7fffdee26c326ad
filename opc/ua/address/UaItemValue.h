#pragma once

#include "opc/OpcTypes.h"
#include "opc/ua/encoding/UaTypes.h"

namespace kvel::ua {

// An item's value as a client sees it: the Float, the OPC quality as a StatusCode (0xC0 Good,
// 0x08 Bad_NotConnected, 0x18 Bad_NoCommunication, anything else Bad) and the batch's time,
// which counts the same 100 ns since 1601 as a DateTime.
DataValue itemDataValue(const kvel::Variant& value, std::uint16_t quality, FileTime timestamp);

}  // namespace kvel::ua
