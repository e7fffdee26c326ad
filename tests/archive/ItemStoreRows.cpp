/*
 * Test helpers that read one archive file, each call through its own attach and a read transaction
 * that is committed afterwards. valsRows reads VALS directly as the reference, while storeRows and
 * storeRowsTogether read through the item store, optionally taking the writer's open rows from
 * NewestItemRows. Both kinds of result are sorted by time and then by value, so rows that share a
 * time compare equal whatever order they came in.
 */
#include "tests/archive/ItemStoreRows.h"

#include "archive/FirebirdStatement.h"
#include "archive/FirebirdTime.h"
#include "archive/ItemRowReader.h"
#include "config/Limits.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kvel::test {
namespace {

using Transaction = FirebirdDatabase::Transaction;

void byTimeThenValue(std::vector<ItemRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const ItemRow& a, const ItemRow& b) {
    // Rows with equal ticks, as the repeated hour of a clock change gives, are ordered by value.
    return a.ticks != b.ticks ? a.ticks < b.ticks : a.value < b.value;
  });
}

// Rows out of time order are never equal to the reference.
std::vector<ItemRow> comparable(std::vector<ItemRow> rows) {
  // Time order is checked before sorting, so a store answer out of order comes back empty instead
  // of being sorted into a match.
  if (!std::is_sorted(rows.begin(), rows.end(), [](const ItemRow& a, const ItemRow& b) { return a.ticks < b.ticks; }))
    return {};
  byTimeThenValue(rows);
  return rows;
}

}  // namespace

ArchiveBatch itemCycle(std::int64_t wallMsecs, int items) {
  ArchiveBatch batch;
  batch.wallMsecs = wallMsecs;
  for (int item = 0; item < items; ++item) {
    ArchiveRow row;
    fillArchiveId(row.id, 0, 0, item);
    // A row is bad when seconds plus item is a multiple of 7: at 7000 ms item 0 is bad, at 6000 ms
    // item 1.
    const bool bad = (wallMsecs / 1000 + item) % 7 == 0;
    // Good values run from 0 to 999 / 8: at 2000 ms, item 3 gives (62 + 51) % 1000 / 8 = 14.125.
    row.value = bad ? NoValue : static_cast<float>((wallMsecs / 1000 * 31 + item * 17) % 1000) / 8.0f;
    batch.rows.push_back(row);
  }
  return batch;
}

std::vector<ItemRow> valsRows(const QString& path, const QByteArray& id, std::int64_t from, std::int64_t to) {
  FirebirdDatabase database;
  database.attach(path, kItemUser, kItemPassword);
  database.start(Transaction::TR);
  const auto select =
      database.prepare(Transaction::TR, "SELECT DT, V FROM VALS WHERE ID = CAST(? AS CHAR(6)) AND DT >= ? AND DT < ?");
  select->setChar(0, id.constData(), static_cast<unsigned>(id.size()));
  select->setTimestamp(1, iscTimestampOfTicks(from));
  select->setTimestamp(2, iscTimestampOfTicks(to));
  std::vector<ItemRow> rows;
  select->fetchEach([&rows](const FirebirdRow& row) {
    rows.push_back({ticksOfIscTimestamp(row.timestamp(0)), row.number(1)});
  });
  database.commit(Transaction::TR);
  byTimeThenValue(rows);
  return rows;
}

std::vector<ItemRow> storeRows(const QString& path, const QByteArray& id, std::int64_t from, std::int64_t to,
                               const NewestItemRows* newest) {
  // The open rows are taken once, before the transaction, and passed by pointer only while they
  // live here.
  const std::optional<ItemOpenRows> open = newest ? newest->take(path, id) : std::nullopt;
  FirebirdDatabase database;
  database.attach(path, kItemUser, kItemPassword);
  database.start(Transaction::TR);
  std::vector<ItemRow> rows;
  readItemRows(database, Transaction::TR, id, from, to, rows, open ? &*open : nullptr);
  database.commit(Transaction::TR);
  return comparable(std::move(rows));
}

std::vector<std::vector<ItemRow>> storeRowsTogether(const QString& path, const std::vector<QByteArray>& ids,
                                                    std::int64_t from, std::int64_t to, const NewestItemRows* newest) {
  // This vector is sized once and never resized, so the pointers stored in items[i].open stay
  // valid through readItemsRows.
  std::vector<std::optional<ItemOpenRows>> open(ids.size());
  std::vector<ItemRowsRead> items(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    items[i].id = ids[i];
    if (newest) open[i] = newest->take(path, ids[i]);
    if (open[i]) items[i].open = &*open[i];
  }
  FirebirdDatabase database;
  database.attach(path, kItemUser, kItemPassword);
  database.start(Transaction::TR);
  readItemsRows(database, Transaction::TR, from, to, items);
  database.commit(Transaction::TR);
  std::vector<std::vector<ItemRow>> rows;
  for (ItemRowsRead& item : items) rows.push_back(comparable(std::move(item.rows)));
  return rows;
}

int tableRows(const QString& path, const QByteArray& table) {
  FirebirdDatabase database;
  database.attach(path, kItemUser, kItemPassword);
  database.start(Transaction::TR);
  const auto select = database.prepare(Transaction::TR, "SELECT COUNT(*) FROM " + table);
  // The count stays -1 if the select returns no row.
  int count = -1;
  select->fetchEach([&count](const FirebirdRow& row) { count = static_cast<int>(row.number(0)); });
  database.commit(Transaction::TR);
  return count;
}

}  // namespace kvel::test
