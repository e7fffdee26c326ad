#pragma once

#include "archive/ArchiveBatch.h"
#include "archive/ArchiveInserts.h"
#include "archive/ArchiveSettings.h"
#include "archive/FileIdentity.h"
#include "archive/FirebirdDatabase.h"

#include <QByteArray>
#include <QString>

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

  // Opens the attachment with the current settings; false with error() on failure.
  bool Connect();
  // Rolls back what is open and detaches.
  void Disconnect();
  bool dbConnected() const { return m_database.isAttached(); }

  enum class Written {
    Committed,
    Refused,  // the database works but will not take these values; still connected
    Failed,   // not connected, the file is gone or was replaced, or the database failed: detached
  };
  // Commits the batches in one transaction, each with its own time stamp. Unless committed,
  // nothing of the transaction is stored and error() says why.
  Written write(const ArchiveTransaction& transaction);
  // Runs a purge statement, with its two log lines; false as write().
  bool purge(const QByteArray& statement);

  // The reason of the last failure, "Ошибка БД: " and the library's text on one line.
  const QString& error() const { return m_error; }

 private:
  bool fail(const QString& libraryText);
  Written refuse(const QString& libraryText);
  bool fileStillThere();
  // After the first rows a connection commits: indexes never measured are measured.
  void rowsCommitted();

  LogSink& m_log;
  ArchiveSettings m_settings;
  FirebirdDatabase m_database;
  ArchiveInserts m_inserts;
  FileIdentity m_file;
  QString m_error;
  bool m_indexesMeasured = false;
};

}  // namespace kvel
