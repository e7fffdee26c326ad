#pragma once

#include "config/Configuration.h"
#include "config/DeviceCatalog.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kvel {

inline constexpr int kItemIdChars = 255;
inline constexpr int kItemIdPortChars = 9;

// The point's part of its items' IDs, "name(port)", with the port cut to kItemIdPortChars.
QString composePointFolderName(const QString& pointName, const QString& portName);

struct PlannedItem {
  std::uint32_t number = 0;
  QString id;
};

// The address space as the build thread creates it, taken from the configuration on the main
// thread so that the build never reads records the main thread changes.
struct OpcBuildPlan {
  std::vector<PlannedItem> items;  // in item-number order
  int leftOut = 0;                 // watched parameters beyond the capacity
};

// Numbers the watched parameters in build order into their itemNumbers entries, up to
// `capacity` items; every other entry of every device in use becomes NoItem. An ID that repeats
// an earlier one gets " #" and its item number.
OpcBuildPlan planAddressSpace(Configuration& configuration, const DeviceCatalog& catalog, std::size_t capacity);

// "%s(%s).%s(%s №%d).%s": point name, port name (9 characters at most), device name, type name,
// address, parameter name; cut to 255 characters.
QString composeItemId(const ConnectionPoint& point, const Device& device, const DeviceCatalog& catalog, int code);

}  // namespace kvel
