#pragma once

#include "core/RecordScan.h"

#include <cstdint>

class QIODevice;

namespace kvel {

using SpoolHole = RecordHole;
using SpoolSegmentScan = RecordScan;

// What a segment holds from an offset to an end, by the marks and checks of its records.
SpoolSegmentScan scanSpoolSegment(QIODevice& device, std::int64_t from, std::int64_t end);

}  // namespace kvel
