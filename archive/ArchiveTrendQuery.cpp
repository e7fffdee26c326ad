/*
 * Serves the charts' reads from the archive over a database attachment of its own, separate from
 * the writer's. Every read goes through read(): it asks the supplied connection state, reuses or
 * renews the attachment through attached(), runs the reading in one read transaction and commits.
 * Any DatabaseError detaches and gives false, with the output emptied. readItems() groups items by
 * identical tick range so that readItemsRows fetches each group once, and takes each item's
 * still-open rows from the writer before the transaction starts.
 */
#include "archive/ArchiveTrendQuery.h"

#include "archive/ArchiveWriter.h"
#include "archive/FirebirdTime.h"
#include "archive/ItemRowReader.h"

#include <map>
#include <optional>
#include <utility>

namespace kvel {

using Transaction = FirebirdDatabase::Transaction;

// The lambdas hold the writer by reference and ask its settings and state anew on every read, so
// the writer must outlive this object.
ArchiveTrendQuery::ArchiveTrendQuery(const ArchiveWriter& archive)
    : ArchiveTrendQuery([&archive] { return archive.settings(); }, [&archive] { return archive.dbConnected(); },
                        &archive.newestRows()) {}

ArchiveTrendQuery::ArchiveTrendQuery(std::function<ArchiveSettings()> settings, std::function<bool()> connected,
                                     const NewestRowsSource* newest)
    : m_settings(std::move(settings)), m_connected(std::move(connected)), m_newest(newest) {}

ArchiveTrendQuery::~ArchiveTrendQuery() = default;

bool ArchiveTrendQuery::connected() const { return m_connected(); }

ArchiveSettings ArchiveTrendQuery::settings() const { return m_settings(); }

// The copy shares the settings and state functions and the newest-rows source but has its own
// FirebirdDatabase, so it starts unattached.
std::unique_ptr<TrendQuery> ArchiveTrendQuery::another() const {
  return std::make_unique<ArchiveTrendQuery>(m_settings, m_connected, m_newest);
}

bool ArchiveTrendQuery::attached(const ArchiveSettings& wanted) {
  // The attachment is reused only when file, user and password all match; on any change it is
  // detached first, so a reader never keeps reading the old file.
  if (m_database.isAttached() && m_attachedWith.dbFileName == wanted.dbFileName &&
      m_attachedWith.dbUserName == wanted.dbUserName && m_attachedWith.dbPassword == wanted.dbPassword)
    return true;
  m_database.detach();
  try {
    m_database.attach(wanted.dbFileName, wanted.dbUserName, wanted.dbPassword);
  } catch (const DatabaseError&) {
    return false;
  }
  // Recorded only after a successful attach, so after a failure the next call tries again.
  m_attachedWith = wanted;
  return true;
}

bool ArchiveTrendQuery::select(const ArchiveSettings& archive, const QString& sql, std::vector<TrendRow>& rows) {
  rows.clear();
  if (read(archive, [&] { m_database.select(Transaction::TR, sql.toUtf8(), rows); })) return true;
  // Cleared again so that a caller never sees the partial rows of a failed read.
  rows.clear();
  return false;
}

bool ArchiveTrendQuery::readItem(const ArchiveSettings& archive, const TrendItemRange& range,
                                 std::vector<TrendRow>& rows) {
  std::vector<std::vector<TrendRow>> read;
  // readItems() always resizes the result to the number of ranges, here one, so front() exists
  // even when the read fails.
  const bool done = readItems(archive, {range}, read);
  rows = std::move(read.front());
  return done;
}

bool ArchiveTrendQuery::readItems(const ArchiveSettings& archive, const std::vector<TrendItemRange>& ranges,
                                  std::vector<std::vector<TrendRow>>& rows) {
  // The items that share a range, read together.
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> byRange;
  std::vector<ItemRowsRead> items(ranges.size());
  // Before the transaction starts: see NewestItemRows.
  std::vector<std::optional<ItemOpenRows>> open(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const TrendItemRange& range = ranges[i];
    items[i].id = range.archiveId.toLatin1();
    if (m_newest) open[i] = m_newest->take(archive.dbFileName, items[i].id);
    // The pointer targets an element of `open`, which lives until this function returns, so it
    // stays valid through the whole read.
    if (open[i]) items[i].open = &*open[i];
    // The start in ticks gets one extra tick when it is excluded: fromWallMs 1000 gives 1000 *
    // kTicksPerMs, or 1000 * kTicksPerMs + 1 when excluded. Items whose start, inclusiveness and
    // end all agree land under one key.
    const std::int64_t from = range.fromWallMs * kTicksPerMs + (range.fromIncluded ? 0 : 1);
    byRange[{from, range.toWallMs * kTicksPerMs}].push_back(i);
  }
  // Emptied, not freed: a reader that reads again into the same vectors fills what it had.
  rows.resize(ranges.size());
  for (std::vector<TrendRow>& itemRows : rows) itemRows.clear();
  const bool done = read(archive, [&] {
    std::vector<ItemRowsRead> group;
    for (const auto& [range, members] : byRange) {
      group.clear();
      // Each index sits in exactly one group, so every item is moved out once; group[k] answers
      // for members[k].
      for (const std::size_t i : members) group.push_back(std::move(items[i]));
      readItemsRows(m_database, Transaction::TR, range.first, range.second, group);
      for (std::size_t k = 0; k < members.size(); ++k) {
        std::vector<TrendRow>& itemRows = rows[members[k]];
        itemRows.reserve(group[k].rows.size());
        // Ticks are turned back into wall milliseconds for the charts.
        for (const ItemRow& row : group[k].rows) itemRows.push_back({wallMsecsOfTicks(row.ticks), row.value});
        group[k].rows = {};  // a week of an item is megabytes: one copy at a time
      }
    }
  });
  // Groups already filled before the failure are emptied too: a caller gets all items or none.
  if (!done)
    for (std::vector<TrendRow>& itemRows : rows) itemRows.clear();
  return done;
}

bool ArchiveTrendQuery::read(const ArchiveSettings& archive, const std::function<void()>& reading) {
  // Fails without touching the database when the supplied state says disconnected or attaching
  // fails.
  if (!connected() || !attached(archive)) return false;
  try {
    m_database.start(Transaction::TR);
    reading();
    m_database.commit(Transaction::TR);
  } catch (const DatabaseError&) {
    // The next read attaches afresh: the file may have been replaced meanwhile.
    m_database.detach();
    return false;
  }
  return true;
}

}  // namespace kvel
