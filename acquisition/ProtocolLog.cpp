/*
 * Formats one diagnostic log line of serial traffic: a prefix for the kind, the port name, a
 * colon, then the bytes in hex.
 */
#include "acquisition/ProtocolLog.h"

#include "core/LogSink.h"

namespace kvel {
namespace {

QString prefix(TrafficLine kind) {
  switch (kind) {
    case TrafficLine::Written: return QStringLiteral("Записано в порт ");
    case TrafficLine::Read: return QStringLiteral("Считано из порта ");
    case TrafficLine::Frame: return QStringLiteral("Пакет ");
  }
  // Reached only by a value outside the enum, which gets an empty prefix.
  return {};
}

}  // namespace

QString TrafficLogLine(TrafficLine kind, const QString& portName, const std::uint8_t* bytes, std::size_t count) {
  return prefix(kind) + portName + QStringLiteral(": ") + hexBytes(bytes, count);
}

}  // namespace kvel
