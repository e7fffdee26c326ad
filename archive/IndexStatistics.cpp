#include "archive/IndexStatistics.h"

#include "archive/FirebirdDatabase.h"

namespace kvel {

void measureUnmeasuredIndexes(FirebirdDatabase& database) {
  using Transaction = FirebirdDatabase::Transaction;
  // Index names come from the file: quoted as identifiers, never spliced in as text.
  static const QByteArray kStatement =
      "EXECUTE BLOCK AS\n"
      "DECLARE N CHAR(63);\n"
      "BEGIN\n"
      "  FOR SELECT RDB$INDEX_NAME FROM RDB$INDICES\n"
      "      WHERE RDB$RELATION_NAME = 'VALS' AND COALESCE(RDB$STATISTICS, 0) = 0 INTO :N DO\n"
      "    EXECUTE STATEMENT 'SET STATISTICS INDEX \"' || REPLACE(TRIM(:N), '\"', '\"\"') || '\"';\n"
      "END";
  database.start(Transaction::TW);
  database.execute(Transaction::TW, kStatement);
  database.commit(Transaction::TW);
}

}  // namespace kvel
