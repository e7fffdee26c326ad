#include "archive/ArchiveCreation.h"

#include "archive/FirebirdDatabase.h"

namespace kvel {

void createArchive(const QString& fileName, const QString& userName, const QString& password) {
  FirebirdDatabase database;
  database.create(fileName, userName, password, kArchivePageSize);
  using Transaction = FirebirdDatabase::Transaction;
  database.start(Transaction::TW);
  database.execute(Transaction::TW, "CREATE TABLE VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION)");
  database.commit(Transaction::TW);
  database.start(Transaction::TW);
  // The chart query picks one ID and a range of DT.
  database.execute(Transaction::TW, "CREATE INDEX VALS_ID_DT ON VALS (ID, DT)");
  database.commit(Transaction::TW);
  database.detach();
}

}  // namespace kvel
