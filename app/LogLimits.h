#pragma once

#include <QtGlobal>

namespace kvel {

// How far the diagnostic log may grow: a file that passes fileBytes is continued in a new
// file with the next suffix, and the oldest log files go once all of them together would pass
// totalBytes. 0 means no limit.
struct LogLimits {
  qint64 fileBytes = 0;
  qint64 totalBytes = 0;
};

}  // namespace kvel
