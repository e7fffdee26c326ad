#pragma once

#include "archive/ArchiveHistory.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace kvel::ua {

// What the endpoint needs to answer HistoryRead: the archive, the ArchiveId of each item
// (by item number).
struct UaHistorySettings {
  ArchiveHistory* archive = nullptr;
  std::function<QString(std::uint32_t itemNumber)> archiveIdOfItem;
};

}  // namespace kvel::ua
