/*
 * Keeps the block store: ITEM_BLOCKS holds packed rows per item and time range, and ITEM_STATE
 * holds one row of four time bounds. create builds the tables and indexes and seeds that row,
 * readState and writeState read and overwrite it, and BlockInserts packs and inserts blocks.
 * Statements run once go through prepare and are freed on return; those run before every read use
 * the database's prepared cache.
 */
#include "archive/ItemStore.h"

#include "archive/FirebirdStatement.h"
#include "archive/FirebirdTime.h"

#include <algorithm>

namespace kvel::itemStore {
namespace {

// Twelve packed bytes per row times kItemBlockRows gives the largest R a full block needs, 768
// bytes.
constexpr unsigned kPackedBytes = 12 * kItemBlockRows;

std::unique_ptr<FirebirdStatement> prepared(FirebirdDatabase& database, Transaction transaction,
                                            const QByteArray& sql) {
  return database.prepare(transaction, sql);
}

void setTicks(FirebirdStatement& statement, unsigned index, std::int64_t ticks) {
  statement.requireType(index, SQL_TIMESTAMP);
  statement.setTimestamp(index, iscTimestampOfTicks(ticks));
}

}  // namespace

bool exists(FirebirdDatabase& database, Transaction transaction) {
  // Asked before every read of an item's rows: prepared once.
  FirebirdStatement& statement =
      database.prepared(transaction, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'ITEM_STATE'");
  bool found = false;
  // COUNT(*) gives one row, so found tells whether the catalog lists ITEM_STATE.
  statement.fetchEach([&found](const FirebirdRow& row) { found = row.number(0) > 0; });
  return found;
}

void create(FirebirdDatabase& database) {
  const QByteArray ddl[] = {
      "CREATE TABLE ITEM_BLOCKS (ID CHAR(6) NOT NULL, T0 TIMESTAMP NOT NULL, T1 TIMESTAMP NOT NULL, "
      "R VARCHAR(" +
          QByteArray::number(kPackedBytes) + ") CHARACTER SET OCTETS NOT NULL)",
      // Readers take one item's blocks over a range of time.
      "CREATE INDEX ITEM_BLOCKS_ID_T0 ON ITEM_BLOCKS (ID, T0)",
      // The purge and the fill take all items' blocks over a range of time.
      "CREATE INDEX ITEM_BLOCKS_T0 ON ITEM_BLOCKS (T0)",
      "CREATE TABLE ITEM_STATE (OPEN_FROM TIMESTAMP NOT NULL, FILL_FROM TIMESTAMP NOT NULL, "
      "FILL_TO TIMESTAMP NOT NULL, PURGED_TO TIMESTAMP NOT NULL)",
  };
  // Each statement commits before the next starts, so the indexes are made on a committed
  // ITEM_BLOCKS.
  for (const QByteArray& statement : ddl) {
    database.start(Transaction::TW);
    database.execute(Transaction::TW, statement);
    database.commit(Transaction::TW);
  }
  // Until a writer has connected nothing is held: every row may be one it has open.
  database.start(Transaction::TW);
  const auto insert = prepared(database, Transaction::TW, "INSERT INTO ITEM_STATE VALUES (?, ?, ?, ?)");
  // All four bounds start at kItemDawn: FILL_FROM equals FILL_TO, an empty range, and OPEN_FROM at
  // the dawn sends every later range to VALS or the open rows.
  for (unsigned i = 0; i < 4; ++i) setTicks(*insert, i, kItemDawn);
  insert->execute();
  database.commit(Transaction::TW);
}

std::int64_t firstRowFrom(FirebirdDatabase& database, Transaction transaction, std::int64_t ticks) {
  const auto select = prepared(database, transaction, "SELECT MIN(DT) FROM VALS WHERE DT >= ?");
  setTicks(*select, 0, ticks);
  std::int64_t first = kItemNever;
  // MIN over no rows yields one NULL row, leaving kItemNever as the answer.
  select->fetchEach([&first](const FirebirdRow& row) {
    if (!row.isNull(0)) first = ticksOfIscTimestamp(row.timestamp(0));
  });
  return first;
}

ItemStoreState readState(FirebirdDatabase& database, Transaction transaction) {
  ItemStoreState state{kItemNever, 0, 0, kItemDawn};
  FirebirdStatement& select =
      database.prepared(transaction, "SELECT OPEN_FROM, FILL_FROM, FILL_TO, PURGED_TO FROM ITEM_STATE");
  select.fetchEach([&state](const FirebirdRow& row) {
    state = {ticksOfIscTimestamp(row.timestamp(0)), ticksOfIscTimestamp(row.timestamp(1)),
             ticksOfIscTimestamp(row.timestamp(2)), ticksOfIscTimestamp(row.timestamp(3))};
  });
  return state;
}

void writeState(FirebirdDatabase& database, Transaction transaction, const ItemStoreState& state) {
  const auto update =
      prepared(database, transaction, "UPDATE ITEM_STATE SET OPEN_FROM = ?, FILL_FROM = ?, FILL_TO = ?, PURGED_TO = ?");
  // The UPDATE has no WHERE: it overwrites the single row create inserted, in the order OPEN_FROM,
  // FILL_FROM, FILL_TO, PURGED_TO.
  const std::int64_t values[] = {state.openFrom, state.fillFrom, state.fillTo, state.purgedTo};
  for (unsigned i = 0; i < 4; ++i) setTicks(*update, i, values[i]);
  update->execute();
}

std::int64_t blockStartBelow(FirebirdDatabase& database, Transaction transaction, std::int64_t ticks) {
  const auto select =
      prepared(database, transaction, "SELECT MIN(T0) FROM ITEM_BLOCKS WHERE T0 >= ? AND T0 < ? AND T1 >= ?");
  // Seeks the earliest block that starts within one span before ticks and ends at or after it;
  // with ticks 100000000 it searches T0 in [64000000, 100000000) with T1 >= 100000000, and returns
  // ticks if none matches.
  setTicks(*select, 0, ticks - kItemBlockSpanTicks);
  setTicks(*select, 1, ticks);
  setTicks(*select, 2, ticks);
  std::int64_t lowest = ticks;
  select->fetchEach([&lowest](const FirebirdRow& row) {
    if (!row.isNull(0)) lowest = ticksOfIscTimestamp(row.timestamp(0));
  });
  return lowest;
}

void BlockInserts::insert(FirebirdDatabase& database, Transaction transaction, const char (&id)[6], const ItemRow* rows,
                          std::size_t count) {
  if (!m_statement) {
    // Prepared and type-checked at the first insert only; later calls reuse m_statement.
    m_statement = prepared(database, transaction, "INSERT INTO ITEM_BLOCKS (ID, T0, T1, R) VALUES (?, ?, ?, ?)");
    m_statement->requireType(0, SQL_TEXT);
    m_statement->requireType(1, SQL_TIMESTAMP);
    m_statement->requireType(2, SQL_TIMESTAMP);
    m_statement->requireType(3, SQL_VARYING);
  }
  // Rows need not be sorted: T0 and T1 are the lowest and highest ticks, and offsets count from
  // the lowest so none is negative.
  const auto [lowest, highest] =
      std::minmax_element(rows, rows + count, [](const ItemRow& a, const ItemRow& b) { return a.ticks < b.ticks; });
  const QByteArray packed = packItemRows(rows, count, lowest->ticks);
  // sizeof id is 6, so all six bytes go in, matching CHAR(6).
  m_statement->setChar(0, id, sizeof id);
  m_statement->setTimestamp(1, iscTimestampOfTicks(lowest->ticks));
  m_statement->setTimestamp(2, iscTimestampOfTicks(highest->ticks));
  m_statement->setVarying(3, packed.constData(), static_cast<unsigned>(packed.size()));
  m_statement->execute();
}

}  // namespace kvel::itemStore
