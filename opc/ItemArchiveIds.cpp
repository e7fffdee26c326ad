/*
 * Maps each item number to the archive ID of the watched parameter that holds it, skipping NoItem.
 * If two parameters share a number, emplace keeps the first one.
 */
#include "opc/ItemArchiveIds.h"

#include "config/Limits.h"

namespace kvel {

std::map<std::uint32_t, QString> itemArchiveIds(const Configuration& configuration) {
  std::map<std::uint32_t, QString> ids;
  forEachWatched(configuration, [&ids](const ConnectionPoint& point, const Device& device, int code) {
    const std::uint32_t number = device.itemNumbers[code];
    if (number != NoItem) ids.emplace(number, archiveId(point.number, device.number, code));
  });
  return ids;
}

}  // namespace kvel
