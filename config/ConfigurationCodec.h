#pragma once

#include "config/Configuration.h"

#include <QByteArray>
#include <QByteArrayView>

namespace kvel {

inline constexpr int kFileHeaderBytes = 17;
inline constexpr int kPointRecordBytes = 90528;
inline constexpr int kDeviceRecordBytes = 704;
// Ten records after the header: no byte beyond this is ever examined.
inline constexpr int kLargestFileBytes = kFileHeaderBytes + kMaxPoints * kPointRecordBytes;

// The whole file image of the points in use. The port and timer references go out as zeros:
// pointer bits of this process mean nothing to another.
QByteArray encodeConfiguration(const Configuration& configuration);

// Checks the whole image before touching the model. A configuration file replaces the model's
// points (after a clear), renumbered by position, with the run-time fields reset; anything
// else returns false and leaves the model as it was.
bool decodeConfiguration(QByteArrayView image, Configuration& configuration);

}  // namespace kvel
