#pragma once

#include "archive/FirebirdDatabase.h"
#include "archive/ItemBlock.h"
#include "archive/NewestItemRows.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace kvel {

// The rows of one item with DT in [fromTicks, toTicks), ascending by DT: from its blocks where
// they hold the rows, from `open` (the writer's, taken before `transaction` started) for its
// newest rows, and from VALS elsewhere, so that the answer is what VALS holds. An archive
// without blocks is read from VALS alone. Runs in `transaction`, which the caller starts and
// ends; throws DatabaseError.
void readItemRows(FirebirdDatabase& database, FirebirdDatabase::Transaction transaction, const QByteArray& archiveId,
                  std::int64_t fromTicks, std::int64_t toTicks, std::vector<ItemRow>& rows,
                  const ItemOpenRows* open = nullptr);

// One item of a read of several: its ID and open rows (as for readItemRows) in, its rows out.
struct ItemRowsRead {
  QByteArray id;
  const ItemOpenRows* open = nullptr;
  std::vector<ItemRow> rows;
};

// readItemRows for each of `items` over the same range, their blocks fetched together: one
// statement reads the blocks of many items in the order they lie in the file.
void readItemsRows(FirebirdDatabase& database, FirebirdDatabase::Transaction transaction, std::int64_t fromTicks,
                   std::int64_t toTicks, std::vector<ItemRowsRead>& items);

}  // namespace kvel
