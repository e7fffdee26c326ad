#pragma once

#include "archive/ArchiveBatch.h"
#include "archive/ArchiveInserts.h"
#include "archive/ArchiveSettings.h"
#include "archive/FileIdentity.h"
#include "archive/FirebirdDatabase.h"
#include "archive/ItemStore.h"
#include "archive/NewestItemRows.h"
#include "archive/OpenItemBlocks.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kvel {

class LogSink;

// The writing attachment to the archive table VALS: the write transaction TW, the inserts of
// cycles and responses and the purge. Used by one thread at a time (the archive writer's).
// A failed statement rolls back and detaches; error() keeps the library's text, and the owner
// decides when to connect again.
class ArchiveDatabase final {
 public:
  explicit ArchiveDatabase(LogSink& log);
  ~ArchiveDatabase();
  ArchiveDatabase(const ArchiveDatabase&) = delete;
  ArchiveDatabase& operator=(const ArchiveDatabase&) = delete;

  void setSettings(const ArchiveSettings& settings) { m_settings = settings; }
  const ArchiveSettings& settings() const { return m_settings; }

  // Opens the attachment with the current settings; false with error() on failure. The
  // per-item store is made if the archive lacks it; what it does not hold yet, up to
  // `latestWallMsecs` (no row written so far is later; 0 for the system clock's now), is left
  // to fill().
  bool Connect(std::int64_t latestWallMsecs = 0);
  // Rolls back what is open and detaches.
  void Disconnect();
  bool dbConnected() const { return m_database.isAttached(); }
  // The items' rows not yet in closed blocks, for readers on other threads.
  const NewestItemRows& newestRows() const { return m_newest; }

  enum class Written {
    Committed,
    Refused,  // the database works but will not take these values; still connected
    Failed,   // not connected, the file is gone or was replaced, or the database failed: detached
  };
  // Commits the batches in one transaction, each with its own time stamp. Unless committed,
  // nothing of the transaction is stored and error() says why.
  Written write(const ArchiveTransaction& transaction);
  // Runs a purge statement, with its two log lines, and drops the blocks wholly before
  // `cutoffWallMsecs`; false as write().
  bool purge(const QByteArray& statement, std::int64_t cutoffWallMsecs);

  // The store by item still lacks rows that VALS holds.
  bool fillPending() const { return dbConnected() && !m_storeOff && m_state.hasHole(); }
  // Copies the next stretch of them from VALS; false as write().
  bool fill();

  // The reason of the last failure, "Ошибка БД: " and the library's text on one line.
  const QString& error() const { return m_error; }

 private:
  bool fail(const QString& libraryText);
  Written refuse(const QString& libraryText);
  bool fileStillThere();
  // Where the store stands after a connection or a rolled-back write: whatever the writer
  // had open and whatever was not yet filled is filled again from VALS.
  void openItemStore(std::int64_t latestTicks);
  void openItemStoreOrThrow(std::int64_t latestTicks);
  void insertClosedBlocks();
  void logFill(std::int64_t reached);
  // After the first rows a connection commits: indexes never measured are measured.
  void rowsCommitted();

  LogSink& m_log;
  ArchiveSettings m_settings;
  FirebirdDatabase m_database;
  ArchiveInserts m_inserts;
  std::vector<double> m_values;  // a batch's rows as stored, kept to spare an allocation a cycle
  OpenItemBlocks m_openBlocks;
  NewestItemRows m_newest;
  itemStore::BlockInserts m_blockInserts;
  ItemStoreState m_state;
  bool m_itemsStale = false;  // the open blocks miss rows committed earlier
  bool m_storeOff = false;    // this connection could not open the store: VALS alone is written
  std::int64_t m_latestTicks = kItemDawn;
  int m_fillLoggedTenth = -1;
  std::int64_t m_fillStart = 0;
  std::int64_t m_fillStretch = 0;
  FileIdentity m_file;
  QString m_error;
  bool m_indexesMeasured = false;
};

}  // namespace kvel
