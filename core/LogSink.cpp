/*
 * Renders raw bytes as upper-case hex text for diagnostic log lines.
 */
#include "core/LogSink.h"

namespace kvel {

QString hexBytes(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  QString text;
  // Three characters per byte: two digits and a blank.
  text.reserve(static_cast<qsizetype>(count * 3));
  for (std::size_t i = 0; i < count; ++i) {
    text.append(QLatin1Char(kDigits[bytes[i] >> 4]));
    text.append(QLatin1Char(kDigits[bytes[i] & 0x0F]));
    text.append(QLatin1Char(' '));
  }
  return text;
}

}  // namespace kvel
