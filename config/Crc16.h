#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace kvel {

// CRC-16/MODBUS (reflected 0x8005, initial 0xFFFF, no final XOR): 0x4B37 for "123456789".
// Configuration files store the value high byte first.
std::uint16_t crc16Modbus(QByteArrayView bytes);

}  // namespace kvel
