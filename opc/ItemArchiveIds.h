#pragma once

#include "config/Configuration.h"

#include <QString>

#include <cstdint>
#include <map>

namespace kvel {

// The ArchiveId of every item the build numbered, by item number: where each item's history
// lies. Taken on the main thread once the items are numbered.
std::map<std::uint32_t, QString> itemArchiveIds(const Configuration& configuration);

}  // namespace kvel
