#pragma once

#include <QDateTime>
#include <QStringList>

namespace kvel {

// The texts of the depth list, index = archiveDepth.
QStringList archiveDepthTexts();

// Rows before this local time are purged. Depth 6 is one calendar year back (29 February
// becomes 28 February); a depth outside the table gives 1899-12-30 00:00, which deletes
// nothing. Depth 0 means no purge at all: callers do not ask for it.
QDateTime purgeCutoff(const QDateTime& now, int archiveDepth);

}  // namespace kvel
