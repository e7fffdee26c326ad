#pragma once

#include "opc/OpcTypes.h"
#include "opc/ua/address/UaAddressSpace.h"

namespace kvel::ua {

// The folder of the server's items under Objects.
inline const QString kItemRootName = QStringLiteral("KVEL.QL");
inline constexpr std::uint16_t kItemNamespace = 1;

// The parts of an item ID "point.device.parameter", split after each ")." so that dots
// inside the names stay where they are. An ID of another shape is all parameter.
struct ItemIdParts {
  QString point;
  QString device;
  QString parameter;
};
ItemIdParts splitItemId(const QString& itemId);

// Objects/"KVEL.QL"/point/device/variable, one Float variable ns=1;s=<item ID> per item.
// Folders get numeric ids in namespace 1, so they never meet an item's string id.
// `historizing`: the archive's history of the items can be read.
void addItemNodes(UaAddressSpace& space, const std::vector<ItemInfo>& items, bool historizing = false);

}  // namespace kvel::ua
