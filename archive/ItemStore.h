#pragma once

#include "archive/FirebirdDatabase.h"
#include "archive/FirebirdStatement.h"
#include "archive/ItemBlock.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

namespace kvel {

// VALS keeps a write cycle's rows together, so one item's rows lie one to a page. Beside it the
// archive keeps every item's rows packed in blocks by item (ITEM_BLOCKS), written in the same
// transactions as VALS, and one row of state (ITEM_STATE) that says where the blocks hold the
// rows: every VALS row from `purgedTo` on, outside the fill hole [fillFrom, fillTo) and before
// `openFrom`, lies in exactly one block; everywhere else the readers read VALS.
struct ItemStoreState {
  std::int64_t openFrom = 0;  // the writer's blocks still open begin here (ticks)
  std::int64_t fillFrom = 0;  // rows not yet copied from VALS; an empty hole when equal
  std::int64_t fillTo = 0;
  std::int64_t purgedTo = 0;  // blocks may still hold rows the purge took from VALS
  bool hasHole() const { return fillFrom < fillTo; }
};

// Far past and far future in ticks: no purge yet, nothing open.
inline constexpr std::int64_t kItemDawn = -2209161600LL * 10000;    // 1899-12-30
inline constexpr std::int64_t kItemNever = 253402214400LL * 10000;  // 9999-12-31

namespace itemStore {

using Transaction = FirebirdDatabase::Transaction;

bool exists(FirebirdDatabase& database, Transaction transaction);
// Creates the tables and the state row in transactions of its own; until a writer connects,
// readers read VALS alone.
void create(FirebirdDatabase& database);
// The earliest DT of VALS at or after `ticks`; kItemNever when there is none.
std::int64_t firstRowFrom(FirebirdDatabase& database, Transaction transaction, std::int64_t ticks);
ItemStoreState readState(FirebirdDatabase& database, Transaction transaction);
void writeState(FirebirdDatabase& database, Transaction transaction, const ItemStoreState& state);
// The earliest first row of the blocks that hold a row at or after `ticks` and begin before it.
std::int64_t blockStartBelow(FirebirdDatabase& database, Transaction transaction, std::int64_t ticks);

// The prepared insert of one block, kept while its attachment lasts.
class BlockInserts {
 public:
  void forget() { m_statement.reset(); }
  // The rows need not be in order; at most kItemBlockRows of them, within kItemBlockSpanTicks.
  void insert(FirebirdDatabase& database, Transaction transaction, const char (&id)[6], const ItemRow* rows,
              std::size_t count);

 private:
  std::unique_ptr<FirebirdStatement> m_statement;
};

}  // namespace itemStore
}  // namespace kvel
