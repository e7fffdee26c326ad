#include "archive/ArchiveCreation.h"

#include "archive/FirebirdDatabase.h"
#include "archive/ItemStore.h"

namespace kvel {

void createArchive(const QString& fileName, const QString& userName, const QString& password,
                   bool forcedWrites) {
  FirebirdDatabase database;
  database.create(fileName, userName, password, kArchivePageSize, forcedWrites);
  using Transaction = FirebirdDatabase::Transaction;
  database.start(Transaction::TW);
  database.execute(Transaction::TW, "CREATE TABLE VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION)");
  database.commit(Transaction::TW);
  // The chart query picks one ID and a range of DT: without this index it reads every row of
  // its time window, seconds per parameter at full capacity.
  database.start(Transaction::TW);
  database.execute(Transaction::TW, "CREATE INDEX VALS_ID_DT ON VALS (ID, DT)");
  database.commit(Transaction::TW);
  // The hourly purge deletes by DT alone: without this index it reads the whole table each
  // time. All rows of a cycle share one DT, so it adds few page writes to a cycle.
  database.start(Transaction::TW);
  database.execute(Transaction::TW, "CREATE INDEX VALS_DT ON VALS (DT)");
  database.commit(Transaction::TW);
  itemStore::create(database);
  database.detach();
}

}  // namespace kvel
