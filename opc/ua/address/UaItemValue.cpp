/*
 * Turns a toolkit item reading into a DataValue. An R4 value becomes a Float, and any other type
 * leaves the value empty. The quality maps to a status code, and the timestamp's ticks pass
 * unchanged into the source timestamp.
 */
#include "opc/ua/address/UaItemValue.h"

#include "opc/ua/encoding/UaStatus.h"

namespace kvel::ua {

namespace {
constexpr std::uint16_t kQualityGood = 0xC0;
constexpr std::uint16_t kQualityNotConnected = 0x08;
constexpr std::uint16_t kQualityCommFailure = 0x18;

std::uint32_t statusOfQuality(std::uint16_t quality) {
  switch (quality) {
    case kQualityGood: return status::Good;
    case kQualityNotConnected: return status::BadNotConnected;
    case kQualityCommFailure: return status::BadNoCommunication;
    default: return status::Bad;
  }
}
}  // namespace

DataValue itemDataValue(const kvel::Variant& value, std::uint16_t quality, FileTime timestamp) {
  DataValue out;
  if (value.type == VarType::R4) out.value = Variant::scalar(BuiltinType::Float, value.r4);
  out.status = statusOfQuality(quality);
  out.sourceTimestamp = DateTime{static_cast<std::int64_t>(timestamp.ticks)};
  return out;
}

}  // namespace kvel::ua
