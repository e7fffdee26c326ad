#pragma once

#include <cstdint>
#include <vector>

class QIODevice;

namespace kvel {

// A stretch of a segment file that holds no sound record.
struct SpoolHole {
  std::int64_t offset = 0;
  std::int64_t end = 0;
};

// What a segment holds from an offset to an end: its sound records counted, the damaged
// stretches between them, and where the last of them ends.
struct SpoolSegmentScan {
  std::int64_t rows = 0;
  std::int64_t soundEnd = 0;
  std::int64_t damagedBytes = 0;  // in the holes and after soundEnd
  std::vector<SpoolHole> holes;   // each ends where a sound record begins
  std::uint64_t rowsAnnounced = 0;  // past the last row any whole header names, sound or not
};

SpoolSegmentScan scanSpoolSegment(QIODevice& device, std::int64_t from, std::int64_t end);

}  // namespace kvel
