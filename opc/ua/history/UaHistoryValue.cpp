/*
 * Writes history values as a UA Binary array of DataValue straight into the writer's buffer. It
 * reserves room for the largest possible encoding of every value, writes each value in place, then
 * gives back the bytes it did not use. Each value costs a mask byte plus only the fields it has.
 */
#include "opc/ua/history/UaHistoryValue.h"

#include <QtEndian>

#include <cstring>

namespace kvel::ua {
namespace {

// The largest DataValue written here: mask, type, double, status, time stamp.
constexpr qsizetype kLargestValue = 1 + 1 + 8 + 4 + 8;

// Writes the value little-endian at `at` and returns the byte after it; the caller must have
// reserved sizeof(T) bytes there.
template <typename T>
char* put(char* at, T value) {
  qToLittleEndian<T>(value, at);
  return at + sizeof(T);
}

// Copies the float or double bit pattern into an unsigned integer of the same size, so the IEEE
// bits go out little-endian unchanged.
template <typename Bits, typename T>
char* putBits(char* at, T value) {
  Bits bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return put<Bits>(at, bits);
}

// One DataValue as UA Binary, at `at`; where it ends.
char* encode(char* at, const UaHistoryValue& value, bool withTime) {
  using Type = UaHistoryValue::Type;
  // Bit 0x01 says a variant follows, 0x02 a status, 0x04 a source time stamp; a Good value (status
  // 0) carries no status field at all.
  const std::uint8_t mask =
      (value.type != Type::None ? 0x01 : 0) | (value.status != 0 ? 0x02 : 0) | (withTime ? 0x04 : 0);
  *at++ = static_cast<char>(mask);
  switch (value.type) {
    case Type::None: break;
    case Type::Float:
      *at++ = static_cast<char>(BuiltinType::Float);
      // Narrowed to float, so digits beyond float precision are lost.
      at = putBits<quint32>(at, static_cast<float>(value.number));
      break;
    case Type::Double:
      *at++ = static_cast<char>(BuiltinType::Double);
      at = putBits<quint64>(at, value.number);
      break;
    case Type::Int32:
      *at++ = static_cast<char>(BuiltinType::Int32);
      // The fraction is cut off: 2.7 is written as 2.
      at = put<qint32>(at, static_cast<qint32>(value.number));
      break;
  }
  if (value.status != 0) at = put<quint32>(at, value.status);
  if (withTime) at = put<qint64>(at, value.sourceTimestamp.ticks);
  return at;
}

}  // namespace

void writeHistoryValues(UaBinaryWriter& w, const std::vector<UaHistoryValue>& values, TimestampsToReturn timestamps) {
  const bool withTime = timestamps != TimestampsToReturn::Neither;
  w.writeInt32(static_cast<std::int32_t>(values.size()));
  // Worst case is 22 bytes a value, so 1000 values reserve 22000 bytes.
  char* const start = w.extend(static_cast<qsizetype>(values.size()) * kLargestValue);
  char* at = start;
  for (const UaHistoryValue& value : values) at = encode(at, value, withTime);
  // Gives back what was reserved and not used: 1000 Doubles with Good status and a time stamp take
  // 1+1+8+8 = 18 bytes each, so 4000 bytes go back.
  w.shrinkBy(static_cast<qsizetype>(values.size()) * kLargestValue - (at - start));
}

}  // namespace kvel::ua
