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
  // Called on the reading thread when a request's reads have ended, so that its answer need not
  // wait for the endpoint's next tick.
  std::function<void()> readsEnded;
};

}  // namespace kvel::ua
