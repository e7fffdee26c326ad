#include "archive/ArchiveTrendQuery.h"

#include "archive/ArchiveWriter.h"
#include "archive/FirebirdTime.h"
#include "archive/ItemRowReader.h"

namespace kvel {

using Transaction = FirebirdDatabase::Transaction;

ArchiveTrendQuery::ArchiveTrendQuery(const ArchiveWriter& archive)
    : ArchiveTrendQuery([&archive] { return archive.settings(); }, [&archive] { return archive.dbConnected(); },
                        &archive.newestRows()) {}

ArchiveTrendQuery::ArchiveTrendQuery(std::function<ArchiveSettings()> settings, std::function<bool()> connected,
                                     const NewestRowsSource* newest)
    : m_settings(std::move(settings)), m_connected(std::move(connected)), m_newest(newest) {}

ArchiveTrendQuery::~ArchiveTrendQuery() = default;

bool ArchiveTrendQuery::connected() const { return m_connected(); }

ArchiveSettings ArchiveTrendQuery::settings() const { return m_settings(); }

std::unique_ptr<TrendQuery> ArchiveTrendQuery::another() const {
  return std::make_unique<ArchiveTrendQuery>(m_settings, m_connected, m_newest);
}

bool ArchiveTrendQuery::attached(const ArchiveSettings& wanted) {
  if (m_database.isAttached() && m_attachedWith.dbFileName == wanted.dbFileName &&
      m_attachedWith.dbUserName == wanted.dbUserName && m_attachedWith.dbPassword == wanted.dbPassword)
    return true;
  m_database.detach();
  try {
    m_database.attach(wanted.dbFileName, wanted.dbUserName, wanted.dbPassword);
  } catch (const DatabaseError&) {
    return false;
  }
  m_attachedWith = wanted;
  return true;
}

bool ArchiveTrendQuery::select(const ArchiveSettings& archive, const QString& sql, std::vector<TrendRow>& rows) {
  return read(
      archive, [&] { m_database.select(Transaction::TR, sql.toUtf8(), rows); }, rows);
}

bool ArchiveTrendQuery::readItem(const ArchiveSettings& archive, const TrendItemRange& range,
                                 std::vector<TrendRow>& rows) {
  const QByteArray id = range.archiveId.toLatin1();
  // Before the transaction starts: see NewestItemRows.
  const std::optional<ItemOpenRows> open =
      m_newest ? m_newest->take(archive.dbFileName, id) : std::optional<ItemOpenRows>();
  return read(
      archive,
      [&] {
        std::vector<ItemRow> itemRows;
        const std::int64_t from = range.fromWallMs * kTicksPerMs + (range.fromIncluded ? 0 : 1);
        readItemRows(m_database, Transaction::TR, id, from, range.toWallMs * kTicksPerMs, itemRows,
                     open ? &*open : nullptr);
        rows.reserve(itemRows.size());
        for (const ItemRow& row : itemRows) rows.push_back({wallMsecsOfTicks(row.ticks), row.value});
      },
      rows);
}

bool ArchiveTrendQuery::read(const ArchiveSettings& archive, const std::function<void()>& reading,
                             std::vector<TrendRow>& rows) {
  rows.clear();
  if (!connected() || !attached(archive)) return false;
  try {
    m_database.start(Transaction::TR);
    reading();
    m_database.commit(Transaction::TR);
  } catch (const DatabaseError&) {
    // The next read attaches afresh: the file may have been replaced meanwhile.
    m_database.detach();
    rows.clear();
    return false;
  }
  return true;
}

}  // namespace kvel
