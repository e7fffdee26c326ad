/*
 * Inserts a batch's rows in chunks of up to 255, each chunk run as one EXECUTE BLOCK statement
 * that shares a single time-stamp parameter; the prepared statements are cached by row count and
 * reused across batches.
 */
#include "archive/ArchiveInserts.h"

#include "archive/FirebirdTime.h"

#include <algorithm>

namespace kvel {
namespace {

// Rows per executed block: the engine refuses more than 255 inserts in one block, and fewer
// rows per block cost more per row.
constexpr int kRowsPerBlock = 255;

QByteArray blockText(int rowCount) {
  QByteArray text = "EXECUTE BLOCK (T TIMESTAMP = ?";
  for (int i = 0; i < rowCount; ++i)
    text += ", I" + QByteArray::number(i) + " CHAR(6) = ?, V" + QByteArray::number(i) + " DOUBLE PRECISION = ?";
  text += ") AS BEGIN\n";
  for (int i = 0; i < rowCount; ++i) {
    const QByteArray n = QByteArray::number(i);
    text += "INSERT INTO VALS VALUES (:I" + n + ", :T, :V" + n + ");\n";
  }
  text += "END";
  return text;
}

// Parameter 0 is the time stamp; row i takes parameters 1+2i for its ID and 2+2i for its value, so
// row 254 uses 509 and 510.
unsigned idIndex(int row) { return 1 + 2 * static_cast<unsigned>(row); }
unsigned valueIndex(int row) { return 2 + 2 * static_cast<unsigned>(row); }

}  // namespace

FirebirdStatement& ArchiveInserts::block(FirebirdDatabase& database, int rowCount) {
  // At most two shapes occur for one batch: the full 255-row block and its remainder; each is
  // prepared once per attachment.
  std::unique_ptr<FirebirdStatement>& statement = m_blocks[rowCount];
  if (!statement) {
    std::unique_ptr<FirebirdStatement> prepared =
        database.prepare(FirebirdDatabase::Transaction::TW, blockText(rowCount));
    prepared->requireType(0, SQL_TIMESTAMP);
    for (int i = 0; i < rowCount; ++i) {
      prepared->requireType(idIndex(i), SQL_TEXT);
      prepared->requireType(valueIndex(i), SQL_DOUBLE);
    }
    statement = std::move(prepared);
  }
  return *statement;
}

void ArchiveInserts::insert(FirebirdDatabase& database, const ArchiveBatch& batch, std::span<const double> values) {
  const std::vector<ArchiveRow>& rows = batch.rows;
  const ISC_TIMESTAMP stamp = toIscTimestamp(batch.wallMsecs);
  // For example, 600 rows run as three blocks of 255, 255 and 90 rows, all in the caller's
  // transaction.
  for (std::size_t first = 0; first < rows.size(); first += kRowsPerBlock) {
    const int count = static_cast<int>(std::min<std::size_t>(kRowsPerBlock, rows.size() - first));
    FirebirdStatement& statement = block(database, count);
    statement.setTimestamp(0, stamp);
    for (int i = 0; i < count; ++i) {
      const std::size_t at = first + static_cast<std::size_t>(i);
      // The ID is bound as its whole fixed-size array, matching CHAR(6).
      statement.setChar(idIndex(i), rows[at].id, sizeof rows[at].id);
      statement.setDouble(valueIndex(i), values[at]);
    }
    statement.execute();
  }
}

}  // namespace kvel
