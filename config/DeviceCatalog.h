#pragma once

#include "config/Limits.h"

#include <QString>

#include <cstdint>

namespace kvel {

struct DeviceType {
  char16_t name[kCatalogNameChars + 1];
  std::uint32_t paramMask;
};

struct ParameterDef {
  std::uint8_t code;
  char16_t name[kCatalogNameChars + 1];
};

struct DeviceCatalog {
  std::uint8_t typeCount = 0;
  DeviceType deviceTypes[kMaxDeviceTypes] = {};
  ParameterDef parameterDefs[kParameterCodes] = {};

  // Empty for an index beyond the catalog: records from another machine's file may hold one.
  QString typeName(int typeIndex) const;
  std::uint32_t typeMask(int typeIndex) const;
  QString parameterName(int code) const;
};

}  // namespace kvel
