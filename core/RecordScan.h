#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

class QIODevice;

namespace kvel {

// What a reader makes of the bytes at a file's position.
struct RecordInfo {
  std::int64_t bytes = 0;  // of a whole, sound record; 0 where there is none
  std::int64_t rows = 0;
  std::uint64_t firstRow = 0;
  // firstRow and rows hold: a sound record of a numbered form, or a damaged one whose header
  // is whole.
  bool numbered = false;
};

// A kind of record file: every record begins with a four-byte mark, of which `markStem` is
// the part all its forms share, and `read` checks the record at the device's position.
struct RecordFormat {
  QByteArray markStem;
  std::function<RecordInfo(QIODevice&)> read;
};

// A stretch of a file that holds no sound record.
struct RecordHole {
  std::int64_t offset = 0;
  std::int64_t end = 0;
};

// What a file holds from an offset to an end: the rows of its sound records counted, the
// damaged stretches between them, and where the last of them ends.
struct RecordScan {
  std::int64_t rows = 0;
  std::int64_t soundEnd = 0;
  std::int64_t damagedBytes = 0;    // in the holes and after soundEnd
  std::vector<RecordHole> holes;    // each ends where a sound record begins
  std::uint64_t rowsAnnounced = 0;  // past the last row any whole header names, sound or not
};

RecordScan scanRecords(QIODevice& device, const RecordFormat& format, std::int64_t from, std::int64_t end);

// What is left of a file from a damaged place at `offset` to `end`: reading resumes at the next
// sound record (at `end` when there is none), and a damaged end counts among the holes.
struct RecordResumption {
  std::int64_t resumeAt = 0;
  RecordScan rest;
};
RecordResumption scanPastDamage(QIODevice& device, const RecordFormat& format, std::int64_t offset, std::int64_t end);

// Where the next sound record that ends by `end` begins, searched from `from` on; -1 if none.
std::int64_t findRecord(QIODevice& device, const RecordFormat& format, std::int64_t from, std::int64_t end);

}  // namespace kvel
