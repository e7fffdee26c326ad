#pragma once

#include "archive/ArchiveBatch.h"
#include "archive/FirebirdDatabase.h"
#include "archive/FirebirdStatement.h"

#include <map>
#include <memory>
#include <span>
#include <vector>

namespace kvel {

// The inserts of the archive through prepared blocks of rows that share one time stamp. Each
// row is stored byte for byte as its INSERT statement text would store it: the time stamp is
// the one its literal names and the value the one its 15-digit literal reads as.
class ArchiveInserts {
 public:
  ArchiveInserts() = default;

  // Prepared statements end with their attachment.
  void forget() { m_blocks.clear(); }
  // Runs in the write transaction TW, which the caller starts and ends. `values` holds the
  // literalValue of each of the batch's rows.
  void insert(FirebirdDatabase& database, const ArchiveBatch& batch, std::span<const double> values);

 private:
  FirebirdStatement& block(FirebirdDatabase& database, int rowCount);

  std::map<int, std::unique_ptr<FirebirdStatement>> m_blocks;  // by row count
};

}  // namespace kvel
