#include "archive/ArchiveCreation.h"

#include "archive/FirebirdDatabase.h"
#include "archive/ItemStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace kvel {
namespace {

using Transaction = FirebirdDatabase::Transaction;

void fill(FirebirdDatabase& database, ValsIdIndex idIndex) {
  database.start(Transaction::TW);
  database.execute(Transaction::TW, "CREATE TABLE VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION)");
  database.commit(Transaction::TW);
  // By default VALS has no index on (ID, DT). A cycle puts one row of every ID into it, so once
  // VALS holds some ten million rows each cycle dirties one of its leaf pages per ID: at full
  // capacity thousands of synchronous page writes, seconds a cycle with forced writes on, and
  // the writer falls behind. The program reads by item from ITEM_BLOCKS (each item's newest
  // rows, not yet in a block, through the DT index); a report tool's query by ID still gets
  // every row of VALS, through the DT index below.
  if (idIndex == ValsIdIndex::With) {
    database.start(Transaction::TW);
    database.execute(Transaction::TW, "CREATE INDEX VALS_ID_DT ON VALS (ID, DT)");
    database.commit(Transaction::TW);
  }
  // The hourly purge deletes by DT alone: without this index it reads the whole table each
  // time. All rows of a cycle share one DT, so it adds few page writes to a cycle.
  database.start(Transaction::TW);
  database.execute(Transaction::TW, "CREATE INDEX VALS_DT ON VALS (DT)");
  database.commit(Transaction::TW);
  itemStore::create(database);
}

}  // namespace

// The archive is made under a name of its own and moved into place whole: a writer that
// attaches by the final name would otherwise find VALS without the rest and make the rest
// itself, racing this.
void createArchive(const QString& fileName, const QString& userName, const QString& password, bool forcedWrites,
                   ValsIdIndex idIndex) {
  if (QFileInfo::exists(fileName)) throw DatabaseError(QStringLiteral("the file already exists: %1").arg(fileName));
  const QString making = fileName + QStringLiteral(".making-%1").arg(QCoreApplication::applicationPid());
  QFile::remove(making);
  try {
    FirebirdDatabase database;
    database.create(making, userName, password, kArchivePageSize, forcedWrites);
    fill(database, idIndex);
    database.detach();
  } catch (...) {
    QFile::remove(making);
    throw;
  }
  // QFile::rename never replaces an existing file.
  QFile made(making);
  if (!made.rename(fileName)) {
    const QString reason = made.errorString();
    QFile::remove(making);
    throw DatabaseError(QStringLiteral("%1: %2").arg(fileName, reason));
  }
}

}  // namespace kvel
