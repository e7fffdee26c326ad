#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvel {

class Configuration;

struct ArchiveRow {
  char id[6];  // ArchiveId
  float value;
};

// Rows that share one time stamp: a whole write cycle, or one value of an immediate response.
struct ArchiveBatch {
  std::int64_t wallMsecs = 0;  // WallTime.h
  std::vector<ArchiveRow> rows;
};

// What one transaction commits: a write cycle, or every value of one response in its order.
using ArchiveTransaction = std::vector<ArchiveBatch>;

std::size_t rowCount(const ArchiveTransaction& transaction);

void fillArchiveId(char (&id)[6], int pointNumber, int deviceNumber, int code);

// The current value of every watched parameter, in points, devices and codes order, with one
// time stamp: the write cycle's rows, taken on the thread that owns the configuration.
ArchiveBatch watchedSnapshot(const Configuration& configuration, std::int64_t wallMsecs);

}  // namespace kvel
