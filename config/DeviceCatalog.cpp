/*
 * Looks up names and masks in the catalog's fixed arrays, answering an empty name or a zero mask
 * instead of reading outside them.
 */
#include "config/DeviceCatalog.h"

#include "config/FixedName.h"

namespace kvel {

QString DeviceCatalog::typeName(int typeIndex) const {
  if (typeIndex < 0 || typeIndex >= typeCount) return {};
  return fixedName(deviceTypes[typeIndex].name);
}

std::uint32_t DeviceCatalog::typeMask(int typeIndex) const {
  if (typeIndex < 0 || typeIndex >= typeCount) return 0;
  return deviceTypes[typeIndex].paramMask;
}

QString DeviceCatalog::parameterName(int code) const {
  // Parameter codes are checked against the array's length, not against typeCount.
  if (code < 0 || code >= kParameterCodes) return {};
  return fixedName(parameterDefs[code].name);
}

}  // namespace kvel
