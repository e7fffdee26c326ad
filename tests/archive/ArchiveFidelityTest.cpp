/*
 * Checks that rows written through the prepared blocks of ArchiveInserts match the rows written
 * from insertStatement texts. 20000 floats, some hand-picked and the rest random finite bit
 * patterns, are written both ways: with 'T' ids through statement texts and with 'B' ids through
 * batches. Both sets are then read back in id order and compared bit for bit, in time and in
 * stored double.
 */
#include "tests/archive/ArchiveFixture.h"

#include "archive/ArchiveInserts.h"
#include "archive/SqlText.h"
#include "archive/ValueLiteral.h"
#include "archive/WallTime.h"
#include "tests/support/QtPrinters.h"

#include <bit>
#include <cstring>
#include <limits>
#include <random>

namespace kvel::test {
namespace {

using Transaction = FirebirdDatabase::Transaction;
using ArchiveFidelity = ArchiveFixture;

// The hand-picked values cover signed zero, extremes, subnormals, infinity, NaN and NoValue. The
// rest come from a fixed seed, so every run tests the same set, and random patterns that are not
// finite are skipped.
std::vector<float> awkwardValues() {
  std::vector<float> values = {0.0f,
                               -0.0f,
                               0.1f,
                               0.0001f,
                               1e20f,
                               -1e20f,
                               25.5f,
                               NoValue,
                               12.099853515625f,
                               2.384185791015625e-7f,
                               0.000123f,
                               1e15f,
                               1e16f,
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::lowest(),
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  std::mt19937 random(20111329);
  while (values.size() < 20000) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

// The id is the prefix plus the index padded to five digits, so 'T' with index 42 gives "T00042".
// Indexes up to 19999 fit in five digits.
ArchiveRow rowFor(char prefix, std::size_t index, float value) {
  ArchiveRow row;
  const QByteArray id = prefix + QByteArray::number(static_cast<qulonglong>(index)).rightJustified(5, '0');
  std::memcpy(row.id, id.constData(), sizeof row.id);
  row.value = value;
  return row;
}

// The prepared blocks must store what the statement texts store: the same time stamp and the
// same double, bit for bit, for every kind of float and every millisecond.
TEST_F(ArchiveFidelity, BoundRowsAreTheRowsTheStatementTextsStore) {
  const std::vector<float> values = awkwardValues();
  const int milliseconds[] = {0, 5, 45, 50, 450, 500, 999};
  const QDateTime base(QDate(2011, 3, 29), QTime(8, 7, 6));
  // Row i gets the millisecond at i mod 7. Batch ms holds exactly the rows with that remainder, so
  // row 9 gets 45 ms both as text and in batch 2.
  auto timeOf = [&](std::size_t index) { return base.addMSecs(milliseconds[index % std::size(milliseconds)]); };
  // The fixture's writer is stopped so that only this test's attachment writes to the archive.
  m_archive.stop();

  FirebirdDatabase database;
  database.attach(archivePath(), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  database.start(Transaction::TW);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ArchiveRow row = rowFor('T', i, values[i]);
    database.execute(Transaction::TW, insertStatement(QString::fromLatin1(row.id, 6), timeOf(i), values[i]).toLatin1());
  }
  m_log.on = false;
  ArchiveInserts inserts;
  for (std::size_t ms = 0; ms < std::size(milliseconds); ++ms) {
    ArchiveBatch batch;
    batch.wallMsecs = wallMsecsOf(timeOf(ms));
    for (std::size_t i = ms; i < values.size(); i += std::size(milliseconds))
      batch.rows.push_back(rowFor('B', i, values[i]));
    std::vector<double> stored;
    // Fills stored with one double per row of the batch, and insert writes these values together
    // with the batch.
    literalValues(batch.rows, stored);
    inserts.insert(database, batch, stored);
  }
  inserts.forget();
  database.commit(Transaction::TW);

  std::vector<ArchiveSample> fromText;
  std::vector<ArchiveSample> bound;
  database.start(Transaction::TR);
  database.select(Transaction::TR, "SELECT DT, V FROM VALS WHERE ID STARTING WITH 'T' ORDER BY ID", fromText);
  database.select(Transaction::TR, "SELECT DT, V FROM VALS WHERE ID STARTING WITH 'B' ORDER BY ID", bound);
  database.commit(Transaction::TR);
  ASSERT_EQ(fromText.size(), values.size());
  ASSERT_EQ(bound.size(), values.size());
  int differences = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The text rows are also checked against the intended time, so the two methods cannot agree on
    // a wrong time and still pass.
    EXPECT_EQ(fromText[i].time, timeOf(i)) << "the time stored is the time meant, row " << i;
    // Comparing the 64-bit patterns tells -0.0 from 0.0 and NaN from NaN, which == cannot do.
    if (bound[i].time != fromText[i].time ||
        std::bit_cast<std::uint64_t>(bound[i].value) != std::bit_cast<std::uint64_t>(fromText[i].value)) {
      // Only the first ten differences are reported, to keep the output short; the final check
      // still counts them all.
      if (++differences <= 10)
        ADD_FAILURE() << "value " << values[i] << ": text " << fromText[i].value << ", bound " << bound[i].value;
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace kvel::test
