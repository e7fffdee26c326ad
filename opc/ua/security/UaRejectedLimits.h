#pragma once

#include <QString>

namespace kvel::ua {

// How much the folder of refused certificates may hold: it shares the disk with the archive,
// and anyone who reaches the port can fill it.
struct UaRejectedLimits {
  int maxFiles = 100;
  qint64 maxBytes = 1024 * 1024;
};

// Removes the oldest files of `folder` until it keeps within `limits`, `newest` (a file name)
// counted as the newest; answers how many went.
int trimRejectedFolder(const QString& folder, const UaRejectedLimits& limits, const QString& newest);

}  // namespace kvel::ua
