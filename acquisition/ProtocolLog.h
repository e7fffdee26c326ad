#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace kvel {

// The three diagnostic-log lines of the serial traffic.
enum class TrafficLine {
  Written,  // a request written to the port
  Read,     // the bytes of one receive event
  Frame,    // a complete frame, before its checksum is checked
};

QString TrafficLogLine(TrafficLine kind, const QString& portName, const std::uint8_t* bytes, std::size_t count);

}  // namespace kvel
