#include "archive/ArchiveDatabase.h"

#include "archive/FirebirdStatement.h"
#include "archive/FirebirdTime.h"
#include "archive/IndexStatistics.h"
#include "archive/ValueLiteral.h"
#include "core/LogSink.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace kvel {
namespace {

using Transaction = FirebirdDatabase::Transaction;

// One line for the log and the status bar; the library puts each status on its own line.
QString errorLine(const QString& libraryText) { return QStringLiteral("Ошибка БД: ") + libraryText.simplified(); }

// What one step of the fill copies: stretches of DT that grow while they hold few rows and
// shrink while they hold many, within the span a block may have.
constexpr std::int64_t kFirstFillStretch = 5 * 60 * 10000;
constexpr std::size_t kFewFillRows = 50000;
constexpr std::size_t kManyFillRows = 300000;

QString wallText(std::int64_t ticks) {
  return localTimeOfWallMsecs(ticks / kTicksPerMs).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

}  // namespace

ArchiveDatabase::ArchiveDatabase(LogSink& log) : m_log(log) {}

ArchiveDatabase::~ArchiveDatabase() { Disconnect(); }

bool ArchiveDatabase::Connect(std::int64_t latestWallMsecs) {
  Disconnect();
  try {
    m_database.attach(m_settings.dbFileName, m_settings.dbUserName, m_settings.dbPassword);
  } catch (const DatabaseError& error) {
    return fail(error.text());
  }
  m_file.remember(m_settings.dbFileName);
  m_indexesMeasured = false;
  const std::int64_t latest = latestWallMsecs != 0 ? latestWallMsecs : wallMsecsOf(QDateTime::currentDateTime());
  openItemStore(std::max(m_latestTicks, latest * kTicksPerMs) + 1);
  return true;
}

// The items' open blocks are left open: their rows are in VALS, and the next connection copies
// them, which costs less than writing every item's block while the program stops.
void ArchiveDatabase::Disconnect() {
  m_newest.withdraw();
  m_openBlocks.clear();
  m_inserts.forget();
  m_blockInserts.forget();
  m_database.detach();
  m_file.forget();
}

bool ArchiveDatabase::fail(const QString& libraryText) {
  m_itemsStale = true;
  Disconnect();
  m_error = errorLine(libraryText);
  return false;
}

bool ArchiveDatabase::fileStillThere() {
  if (!dbConnected()) return false;
  if (m_file.unchanged(m_settings.dbFileName)) return true;
  return fail(QStringLiteral("файл базы данных удалён или заменён: ") + m_settings.dbFileName);
}

void ArchiveDatabase::openItemStore(std::int64_t latestTicks) {
  try {
    openItemStoreOrThrow(latestTicks);
    m_storeOff = false;
  } catch (const DatabaseError& error) {
    // VALS is written all the same (an archive user without the right to create tables, a table
    // VALS of another shape); the readers of a store never made read VALS.
    m_database.rollback(Transaction::TW);
    m_newest.withdraw();
    m_storeOff = true;
    m_itemsStale = false;
    if (m_log.isOn()) m_log.writeLine(errorLine(error.text()));
  }
}

void ArchiveDatabase::openItemStoreOrThrow(std::int64_t latestTicks) {
  // Until the state below is committed, readers go by what the store held before.
  m_newest.withdraw();
  // No row written before is as late as `latestTicks`: a block that begins there holds all of its item's rows from
  // its earliest on.
  m_openBlocks.clear(latestTicks);
  m_database.rollback(Transaction::TW);
  m_database.start(Transaction::TW);
  const bool made = itemStore::exists(m_database, Transaction::TW);
  m_database.commit(Transaction::TW);
  if (!made) itemStore::create(m_database);
  m_database.start(Transaction::TW);
  ItemStoreState state = itemStore::readState(m_database, Transaction::TW);
  std::int64_t from = state.hasHole() ? std::min(state.fillFrom, state.openFrom) : state.openFrom;
  if (from < kItemNever) {
    // A block holding rows on both sides of where the fill begins would give those after it twice.
    for (std::int64_t lower = itemStore::blockStartBelow(m_database, Transaction::TW, from); lower < from;
         lower = itemStore::blockStartBelow(m_database, Transaction::TW, from))
      from = lower;
    state.fillTo = std::max(state.hasHole() ? state.fillTo : from, latestTicks);
    // No row before the first one VALS holds needs filling: an archive made long ago starts there.
    state.fillFrom = std::min(state.fillTo, std::max(from, itemStore::firstRowFrom(m_database, Transaction::TW, from)));
  }
  state.openFrom = kItemNever;
  itemStore::writeState(m_database, Transaction::TW, state);
  m_database.commit(Transaction::TW);
  m_state = state;
  m_newest.serve(m_settings.dbFileName);
  m_itemsStale = false;
  m_fillLoggedTenth = -1;
  m_fillStretch = kFirstFillStretch;
  if (m_state.hasHole() && m_log.isOn())
    m_log.writeLine(QStringLiteral("Заполнение хранилища по параметрам из VALS: с %1 по %2")
                        .arg(wallText(m_state.fillFrom), wallText(m_state.fillTo)));
  m_fillStart = m_state.fillFrom;
}

void ArchiveDatabase::insertClosedBlocks() {
  for (const OpenItemBlocks::Closed& block : m_openBlocks.closed())
    m_blockInserts.insert(m_database, Transaction::TW, block.id, block.rows.data(), block.rows.size());
}

ArchiveDatabase::Written ArchiveDatabase::write(const ArchiveTransaction& transaction) {
  if (!fileStillThere()) return Written::Failed;
  QElapsedTimer timer;
  timer.start();
  std::int64_t latest = m_latestTicks;
  std::int64_t openFrom = kItemNever;
  try {
    if (m_itemsStale) openItemStore(m_latestTicks + 1);
    m_database.start(Transaction::TW);
    for (const ArchiveBatch& batch : transaction) {
      literalValues(batch.rows, m_values);
      m_inserts.insert(m_database, batch, m_values);
      if (!m_storeOff) m_openBlocks.add(batch, m_values, m_state.fillFrom, m_state.fillTo);
      latest = std::max(latest, batch.wallMsecs * kTicksPerMs);
    }
    m_openBlocks.closeOlderThan(latest - kItemBlockSpanTicks);
    insertClosedBlocks();
    openFrom = m_storeOff ? m_state.openFrom : m_openBlocks.openFrom();
    if (openFrom != m_state.openFrom) {
      ItemStoreState state = m_state;
      state.openFrom = openFrom;
      itemStore::writeState(m_database, Transaction::TW, state);
    }
    m_database.commit(Transaction::TW);
  } catch (const DatabaseError& error) {
    m_itemsStale = true;
    if (error.refusedValues()) return refuse(error.text());
    fail(error.text());
    return Written::Failed;
  }
  m_openBlocks.takeClosed();
  if (!m_storeOff) m_newest.publish(m_openBlocks);
  m_state.openFrom = openFrom;
  m_latestTicks = latest;
  // One line a transaction: a line a row would cost the writer more than the rows themselves.
  if (m_log.isOn())
    m_log.writeLine(QStringLiteral("INSERT в БД: строк %1, %2 мс").arg(rowCount(transaction)).arg(timer.elapsed()));
  rowsCommitted();
  return Written::Committed;
}

ArchiveDatabase::Written ArchiveDatabase::refuse(const QString& libraryText) {
  m_database.rollback(Transaction::TW);
  m_error = errorLine(libraryText);
  return Written::Refused;
}

void ArchiveDatabase::rowsCommitted() {
  if (m_indexesMeasured) return;
  m_indexesMeasured = true;
  try {
    measureUnmeasuredIndexes(m_database);
  } catch (const DatabaseError& error) {
    // Charts read more slowly without the measure, and nothing else is lost: writing goes on.
    m_database.rollback(Transaction::TW);
    if (m_log.isOn()) m_log.writeLine(errorLine(error.text()));
  }
}

bool ArchiveDatabase::purge(const QByteArray& statement, std::int64_t cutoffWallMsecs) {
  if (!fileStillThere()) return false;
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("Очистка БД"));
  QString failure;
  const std::int64_t cutoff = cutoffWallMsecs * kTicksPerMs;
  ItemStoreState state = m_state;
  state.purgedTo = std::max(state.purgedTo, cutoff);
  try {
    m_database.start(Transaction::TW);
    m_database.execute(Transaction::TW, statement);
    if (!m_storeOff) {
      // Blocks that also hold later rows stay until a later purge; readers skip their early rows.
      const auto blocks = m_database.prepare(Transaction::TW, "DELETE FROM ITEM_BLOCKS WHERE T0 < ? AND T1 < ?");
      blocks->setTimestamp(0, iscTimestampOfTicks(cutoff));
      blocks->setTimestamp(1, iscTimestampOfTicks(cutoff));
      blocks->execute();
      itemStore::writeState(m_database, Transaction::TW, state);
    }
    m_database.commit(Transaction::TW);
    m_state = state;
  } catch (const DatabaseError& error) {
    failure = error.text();
  }
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("Очистка БД завершена"));
  return failure.isNull() || fail(failure);
}

bool ArchiveDatabase::fill() {
  if (!fillPending() || !fileStillThere()) return dbConnected();
  const std::int64_t from = m_state.fillFrom;
  std::int64_t to = m_state.fillTo;
  struct Item {
    char id[6];
    std::vector<ItemRow> rows;
  };
  std::unordered_map<std::uint64_t, Item> items;
  std::size_t rowsRead = 0;
  try {
    m_database.start(Transaction::TW);
    // Blocks an earlier connection wrote there are written again from VALS.
    const auto stale = m_database.prepare(Transaction::TW, "DELETE FROM ITEM_BLOCKS WHERE T0 >= ? AND T0 < ?");
    // A stretch without rows is passed over at once.
    to = std::min(to, itemStore::firstRowFrom(m_database, Transaction::TW, from) + m_fillStretch);
    stale->setTimestamp(0, iscTimestampOfTicks(from));
    stale->setTimestamp(1, iscTimestampOfTicks(to));
    stale->execute();
    const auto rows = m_database.prepare(Transaction::TW, "SELECT ID, DT, V FROM VALS WHERE DT >= ? AND DT < ?");
    rows->setTimestamp(0, iscTimestampOfTicks(from));
    rows->setTimestamp(1, iscTimestampOfTicks(to));
    rows->fetchEach([&items, &rowsRead](const FirebirdRow& row) {
      if (row.isNull(0) || row.isNull(1) || row.isNull(2)) return;
      const std::uint64_t key = itemKeyOf(row.bytes(0));
      Item& item = items[key];
      std::memcpy(item.id, &key, sizeof item.id);
      item.rows.push_back({ticksOfIscTimestamp(row.timestamp(1)), row.number(2)});
      ++rowsRead;
    });
    for (auto& [key, item] : items) {
      std::stable_sort(item.rows.begin(), item.rows.end(),
                       [](const ItemRow& a, const ItemRow& b) { return a.ticks < b.ticks; });
      for (std::size_t first = 0; first < item.rows.size(); first += kItemBlockRows)
        m_blockInserts.insert(m_database, Transaction::TW, item.id, item.rows.data() + first,
                              std::min(kItemBlockRows, item.rows.size() - first));
    }
    ItemStoreState state = m_state;
    state.fillFrom = to;
    itemStore::writeState(m_database, Transaction::TW, state);
    m_database.commit(Transaction::TW);
  } catch (const DatabaseError& error) {
    return fail(error.text());
  }
  m_state.fillFrom = to;
  if (rowsRead < kFewFillRows) m_fillStretch = std::min(m_fillStretch * 2, kItemBlockSpanTicks);
  if (rowsRead > kManyFillRows) m_fillStretch = std::max<std::int64_t>(m_fillStretch / 2, 10000);
  logFill(to);
  return true;
}

void ArchiveDatabase::logFill(std::int64_t reached) {
  if (!m_log.isOn()) return;
  if (!m_state.hasHole()) {
    m_log.writeLine(QStringLiteral("Заполнение хранилища по параметрам завершено"));
    return;
  }
  const std::int64_t whole = m_state.fillTo - m_fillStart;
  const int tenth = whole > 0 ? static_cast<int>((reached - m_fillStart) * 10 / whole) : 10;
  if (tenth <= m_fillLoggedTenth) return;
  m_fillLoggedTenth = tenth;
  m_log.writeLine(
      QStringLiteral("Заполнение хранилища по параметрам: %1%, до %2").arg(tenth * 10).arg(wallText(reached)));
}

}  // namespace kvel
