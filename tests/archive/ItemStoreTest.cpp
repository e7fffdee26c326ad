#include "archive/ArchiveCreation.h"
#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveHistoryReader.h"
#include "archive/FirebirdTime.h"
#include "archive/ItemStore.h"
#include "archive/SqlText.h"
#include "archive/ValueLiteral.h"
#include "config/Limits.h"
#include "tests/archive/ItemStoreRows.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace kvel {
void PrintTo(const ItemRow& row, std::ostream* out) { *out << "{" << row.ticks << ", " << row.value << "}"; }
}  // namespace kvel

namespace kvel::test {
namespace {

using Transaction = FirebirdDatabase::Transaction;

constexpr int kItems = 12;
constexpr std::int64_t kSecond = 10000;  // ticks
// 2026-03-29 00:00 wall-clock.
constexpr std::int64_t kStartMs = 1774742400000;

QByteArray idOf(int item) {
  char id[6];
  fillArchiveId(id, 0, 0, item);
  return QByteArray(id, 6);
}

class ItemStore : public ::testing::Test {
 protected:
  ItemStore() { m_log.on = true; }

  QString path() const { return m_folder.file(QStringLiteral("data.fdb")); }
  ArchiveSettings settings() const {
    ArchiveSettings settings;
    settings.dbFileName = path();
    settings.dbUserName = kItemUser;
    settings.dbPassword = kItemPassword;
    return settings;
  }

  void create() { createArchive(path(), kItemUser, kItemPassword, false); }
  // An archive as an older version or the archive tool made it: VALS alone.
  void createValsOnly() {
    FirebirdDatabase database;
    database.create(path(), kItemUser, kItemPassword, kArchivePageSize, false);
    database.start(Transaction::TW);
    database.execute(Transaction::TW, "CREATE TABLE VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION)");
    database.commit(Transaction::TW);
    database.start(Transaction::TW);
    database.execute(Transaction::TW, "CREATE INDEX VALS_ID_DT ON VALS (ID, DT)");
    database.execute(Transaction::TW, "CREATE INDEX VALS_DT ON VALS (DT)");
    database.commit(Transaction::TW);
  }

  void connect(ArchiveDatabase& archive, std::int64_t latestMs) {
    archive.setSettings(settings());
    ASSERT_TRUE(archive.Connect(latestMs)) << archive.error().toStdString();
  }

  // Cycles at `stepMs` from `fromMs`, `perTransaction` of them in each transaction.
  void writeCycles(ArchiveDatabase& archive, std::int64_t fromMs, int cycles, std::int64_t stepMs,
                   int perTransaction = 30) {
    for (int first = 0; first < cycles; first += perTransaction) {
      ArchiveTransaction transaction;
      for (int c = first; c < std::min(cycles, first + perTransaction); ++c)
        transaction.push_back(itemCycle(fromMs + c * stepMs, kItems));
      ASSERT_EQ(archive.write(transaction), ArchiveDatabase::Written::Committed) << archive.error().toStdString();
    }
  }

  // Every item over the whole range and over random ranges, some on a block's edges; with
  // `newest`, read both with the writer's open rows and without.
  void expectStoreEqualsVals(std::int64_t fromMs, std::int64_t toMs, const char* when,
                             const NewestItemRows* newest = nullptr) {
    std::mt19937_64 random(42);
    const std::int64_t from = fromMs * kTicksPerMs;
    const std::int64_t to = toMs * kTicksPerMs;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges{{from - kSecond, to + kSecond}};
    for (int i = 0; i < 12; ++i) {
      std::int64_t a = from + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(to - from));
      std::int64_t b = a + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(to - a + 1));
      if (i % 3 == 0) a = a / kSecond * kSecond;      // exactly on a row
      if (i % 3 == 1) b = b / kSecond * kSecond + 1;  // just after one
      ranges.emplace_back(a, b);
    }
    // Read together as a chart reads its series: every item, one never written, one twice.
    std::vector<QByteArray> together{idOf(kItems + 40), idOf(1)};
    for (int item = 0; item < kItems; ++item) together.push_back(idOf(item));
    for (const auto& [a, b] : ranges) {
      const std::vector<std::vector<ItemRow>> read = storeRowsTogether(path(), together, a, b);
      const std::vector<std::vector<ItemRow>> readWithOpen =
          newest ? storeRowsTogether(path(), together, a, b, newest) : read;
      ASSERT_TRUE(read.front().empty() && readWithOpen.front().empty()) << when;
      for (int item : {0, 1, kItems / 2, kItems - 1}) {
        const std::vector<ItemRow> expected = valsRows(path(), idOf(item), a, b);
        const std::string what = std::string(when) + ", item " + std::to_string(item) + " [" + std::to_string(a) +
                                 ", " + std::to_string(b) + ")";
        ASSERT_EQ(storeRows(path(), idOf(item), a, b), expected) << what;
        ASSERT_EQ(read[static_cast<std::size_t>(item) + 2], expected) << what << ", read together";
        if (item == 1) {
          ASSERT_EQ(read[1], expected) << what << ", asked for twice";
        }
        if (newest) {
          ASSERT_EQ(storeRows(path(), idOf(item), a, b, newest), expected) << what << " with the writer's open rows";
          ASSERT_EQ(readWithOpen[static_cast<std::size_t>(item) + 2], expected)
              << what << " with the writer's open rows, read together";
        }
      }
    }
  }

  TempFolder m_folder;
  RecordingLog m_log;
};

TEST_F(ItemStore, ReadsGiveWhatValsHoldsWhileWritingAndAfter) {
  create();
  ArchiveDatabase archive(m_log);
  connect(archive, kStartMs);
  // Two hours at 5 s, then the wall clock goes back half an hour and on at 1 s: rows of one
  // item out of time order, as the hour repeated when the clocks go back gives them.
  writeCycles(archive, kStartMs, 1440, 5000);
  const std::int64_t back = kStartMs + 1440 * 5000 - 1800 * 1000;
  writeCycles(archive, back, 900, 1000, 45);
  const std::int64_t end = kStartMs + 1440 * 5000 + 60000;
  // Some blocks closed, some open: the store and VALS each hold part of the answer.
  EXPECT_GT(tableRows(path(), "ITEM_BLOCKS"), kItems * 10);
  expectStoreEqualsVals(kStartMs, end, "while open", &archive.newestRows());
  archive.Disconnect();
  expectStoreEqualsVals(kStartMs, end, "disconnected", &archive.newestRows());
  // The next connection copies what was open from VALS.
  connect(archive, end);
  while (archive.fillPending()) ASSERT_TRUE(archive.fill());
  expectStoreEqualsVals(kStartMs, end, "copied again", &archive.newestRows());
  EXPECT_EQ(tableRows(path(), "VALS"), (1440 + 900) * kItems) << "VALS holds the cycles' rows and nothing else";
}

TEST_F(ItemStore, ImmediateRowsEachWithItsTimeAreKeptAsWritten) {
  create();
  ArchiveDatabase archive(m_log);
  connect(archive, kStartMs);
  ArchiveTransaction response;
  for (int i = 0; i < 500; ++i) {
    ArchiveBatch batch = itemCycle(kStartMs + i * 37, 1);
    fillArchiveId(batch.rows[0].id, 0, 0, i % 3);
    response.push_back(batch);
  }
  ASSERT_EQ(archive.write(response), ArchiveDatabase::Written::Committed);
  for (int item = 0; item < 3; ++item) {
    const std::vector<ItemRow> expected =
        valsRows(path(), idOf(item), kStartMs * kTicksPerMs, (kStartMs + 20000) * kTicksPerMs);
    EXPECT_EQ(storeRows(path(), idOf(item), kStartMs * kTicksPerMs, (kStartMs + 20000) * kTicksPerMs), expected);
    EXPECT_EQ(
        storeRows(path(), idOf(item), kStartMs * kTicksPerMs, (kStartMs + 20000) * kTicksPerMs, &archive.newestRows()),
        expected);
  }
}

TEST_F(ItemStore, AnArchiveOfValsAloneIsFilledAndServedWhileFilling) {
  createValsOnly();
  {
    // Rows as an older version wrote them: VALS only.
    FirebirdDatabase database;
    database.attach(path(), kItemUser, kItemPassword);
    database.start(Transaction::TW);
    const auto insert = database.prepare(Transaction::TW, "INSERT INTO VALS VALUES (?, ?, ?)");
    for (int c = 0; c < 3 * 720; c += 1) {
      const ArchiveBatch batch = itemCycle(kStartMs + c * 5000, kItems);
      for (const ArchiveRow& row : batch.rows) {
        insert->setChar(0, row.id, 6);
        insert->setTimestamp(1, iscTimestampOfTicks(batch.wallMsecs * kTicksPerMs));
        insert->setDouble(2, literalValue(row.value));
        insert->execute();
      }
    }
    database.commit(Transaction::TW);
  }
  const std::int64_t oldEnd = kStartMs + 3 * 3600 * 1000;
  ArchiveDatabase archive(m_log);
  connect(archive, oldEnd);
  ASSERT_TRUE(archive.fillPending());
  EXPECT_TRUE(m_log.countStartingWith(QStringLiteral("Заполнение хранилища по параметрам из VALS: с ")) == 1);
  expectStoreEqualsVals(kStartMs, oldEnd + 600000, "nothing filled", &archive.newestRows());
  // New cycles go on while the old rows are copied.
  writeCycles(archive, oldEnd, 60, 5000);
  ASSERT_TRUE(archive.fill());
  expectStoreEqualsVals(kStartMs, oldEnd + 600000, "partly filled", &archive.newestRows());
  int steps = 1;
  while (archive.fillPending() && steps < 1000) {
    ASSERT_TRUE(archive.fill());
    ++steps;
  }
  EXPECT_FALSE(archive.fillPending());
  writeCycles(archive, oldEnd + 300000, 60, 5000);
  expectStoreEqualsVals(kStartMs, oldEnd + 600000, "filled", &archive.newestRows());
  EXPECT_EQ(m_log.count(QStringLiteral("Заполнение хранилища по параметрам завершено")), 1);
  EXPECT_GE(m_log.countStartingWith(QStringLiteral("Заполнение хранилища по параметрам: ")), 1);
  // Filled, the old rows come from blocks: VALS is not what answers them any more.
  EXPECT_GE(tableRows(path(), "ITEM_BLOCKS"), kItems * 3 * 720 / static_cast<int>(kItemBlockRows));
}

TEST_F(ItemStore, PurgeTakesBlocksWithTheRowsAndReadsStayEqual) {
  create();
  ArchiveDatabase archive(m_log);
  connect(archive, kStartMs);
  writeCycles(archive, kStartMs, 1440, 5000);
  const int blocksBefore = tableRows(path(), "ITEM_BLOCKS");
  const std::int64_t cutoff = kStartMs + 3600 * 1000 + 2500;
  ASSERT_TRUE(archive.purge(deleteStatement(localTimeOfWallMsecs(cutoff)).toLatin1(), cutoff));
  EXPECT_EQ(valsRows(path(), idOf(1), 0, cutoff * kTicksPerMs).size(), 0u);
  EXPECT_LT(tableRows(path(), "ITEM_BLOCKS"), blocksBefore * 2 / 3);
  expectStoreEqualsVals(kStartMs, kStartMs + 1440 * 5000, "purged", &archive.newestRows());
}

// Cycle by cycle, the writer's open rows stand in for VALS: as blocks fill, right after one
// closes, with the no-value rows, and a reader takes no row from VALS past the closed blocks.
TEST_F(ItemStore, TheWritersOpenRowsAnswerForTheNewestRowsCycleByCycle) {
  create();
  ArchiveDatabase archive(m_log);
  connect(archive, kStartMs - 1000);  // a second before the first cycle, as a writer connects before its cycles
  const NewestItemRows& newest = archive.newestRows();
  bool sawJustClosed = false;
  bool sawOpen = false;
  for (int cycle = 0; cycle < 140; ++cycle) {
    writeCycles(archive, kStartMs + cycle * 1000LL, 1, 1000, 1);
    // The first blocks close at staggered sizes, the later ones at 64 rows.
    if (std::set<int>{0, 1, 20, 40, 63, 64, 65, 100, 139}.count(cycle) == 0) continue;
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const std::int64_t end = (kStartMs + (cycle + 1) * 1000LL) * kTicksPerMs;
    for (int item = 0; item < kItems; ++item) {
      const std::optional<ItemOpenRows> open = newest.take(path(), idOf(item));
      ASSERT_TRUE(open.has_value()) << "item " << item;
      (open->rows.empty() ? sawJustClosed : sawOpen) = true;
      for (const std::int64_t from : {kStartMs * kTicksPerMs, end - 20 * kSecond})
        ASSERT_EQ(storeRows(path(), idOf(item), from, end + kSecond, &newest),
                  valsRows(path(), idOf(item), from, end + kSecond))
            << "item " << item << " from " << from;
    }
  }
  EXPECT_TRUE(sawJustClosed && sawOpen);
  EXPECT_FALSE(newest.take(path() + QStringLiteral(".other"), idOf(0)).has_value())
      << "another archive's rows are not these";
  archive.Disconnect();
  EXPECT_FALSE(newest.take(path(), idOf(0)).has_value()) << "a writer gone serves nothing";
}

// A reader beside the writer thread, reading while it commits, gets each time the item's rows
// of a run of whole cycles from the first, up to one committed by then: none missing between
// blocks and open rows, none twice.
TEST_F(ItemStore, AReaderBesideTheWritingThreadSeesEachCommittedRowOnce) {
  create();
  ArchiveDatabase archive(m_log);
  connect(archive, kStartMs - 1000);  // a second before the first cycle, as a writer connects before its cycles
  constexpr int kCycles = 160;
  std::atomic<int> committed{0};
  std::jthread writer([&] {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      if (archive.write({itemCycle(kStartMs + cycle * 1000LL, kItems)}) != ArchiveDatabase::Written::Committed) return;
      committed = cycle + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto rowOf = [](int item, int cycle) {
    const ArchiveBatch batch = itemCycle(kStartMs + cycle * 1000LL, kItems);
    return ItemRow{batch.wallMsecs * kTicksPerMs, literalValue(batch.rows[static_cast<std::size_t>(item)].value)};
  };
  for (int item = 0; committed < kCycles; item = (item + 5) % kItems) {
    const int before = committed;
    const std::vector<ItemRow> rows =
        storeRows(path(), idOf(item), kStartMs * kTicksPerMs, kItemNever, &archive.newestRows());
    ASSERT_GE(static_cast<int>(rows.size()), before) << "item " << item;
    ASSERT_LE(static_cast<int>(rows.size()), committed + 1) << "item " << item;
    for (int cycle = 0; cycle < static_cast<int>(rows.size()); ++cycle)
      ASSERT_EQ(rows[static_cast<std::size_t>(cycle)], rowOf(item, cycle)) << "item " << item << " cycle " << cycle;
  }
  writer.join();
  EXPECT_EQ(committed, kCycles);
  EXPECT_TRUE(archive.newestRows().take(path(), idOf(1)).has_value());
}

// The zone where the clock goes back on 2026-10-25: wall times 02:00 to 03:00 come twice.
class BerlinZone {
 public:
  BerlinZone() : m_saved(qgetenv("TZ")) {
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
  }
  ~BerlinZone() {
    if (m_saved.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", m_saved);
    ::tzset();
  }

 private:
  QByteArray m_saved;
};

struct ReferenceInterval {
  std::int64_t index;
  std::int64_t rows;
  std::int64_t good;
  double average, lowest, highest;
};

// The intervals as the database itself groups VALS.
std::vector<ReferenceInterval> referenceIntervals(const QString& path, const QByteArray& id, std::int64_t baseTicks,
                                                  std::int64_t toTicks, std::int64_t intervalMs) {
  FirebirdDatabase database;
  database.attach(path, kItemUser, kItemPassword);
  database.start(Transaction::TR);
  const QByteArray good = "NULLIF(V, " + QByteArray::number(static_cast<double>(NoValue), 'f', 0) + ")";
  const auto select = database.prepare(
      Transaction::TR, "SELECT CAST(DATEDIFF(MILLISECOND FROM CAST(? AS TIMESTAMP) TO DT) AS BIGINT) / " +
                           QByteArray::number(static_cast<qlonglong>(intervalMs)) + " AS N, COUNT(*), COUNT(" + good +
                           "), AVG(" + good + "), MIN(" + good + "), MAX(" + good +
                           ") FROM VALS WHERE ID = CAST(? AS CHAR(6)) AND DT >= ? AND DT < ? GROUP BY 1 ORDER BY 1");
  select->setTimestamp(0, iscTimestampOfTicks(baseTicks));
  select->setChar(1, id.constData(), 6);
  select->setTimestamp(2, iscTimestampOfTicks(baseTicks));
  select->setTimestamp(3, iscTimestampOfTicks(toTicks));
  std::vector<ReferenceInterval> intervals;
  select->fetchEach([&intervals](const FirebirdRow& row) {
    const auto number = [&row](unsigned i) { return row.isNull(i) ? std::nan("") : row.number(i); };
    intervals.push_back({static_cast<std::int64_t>(row.number(0)), static_cast<std::int64_t>(row.number(1)),
                         static_cast<std::int64_t>(row.number(2)), number(3), number(4), number(5)});
  });
  database.commit(Transaction::TR);
  return intervals;
}

void expectSameNumber(double actual, double expected, const char* what, std::int64_t index) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << what << " " << index;
  else
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what << " " << index;
}

// Through the history reader, over the night the clock goes back, from blocks and the VALS
// tail: rows and intervals as the database reads and groups VALS itself.
TEST_F(ItemStore, HistoryReadsFromBlocksAgreeWithValsAcrossTheClockChange) {
  const BerlinZone zone;
  create();
  ArchiveDatabase archive(m_log);
  const std::int64_t night = wallMsecsOf(QDateTime(QDate(2026, 10, 25), QTime(1, 0)));
  connect(archive, night);
  writeCycles(archive, night, 1440, 5000);                       // 01:00 to 03:00 by the wall clock
  writeCycles(archive, night + 3600 * 1000 + 2500, 1440, 5000);  // 02:00 to 04:00 again, after the change
  ArchiveHistoryReader reader;
  reader.setSettings(settings());
  const std::int64_t fromUtc = localTimeOfWallMsecs(night).toMSecsSinceEpoch();
  const std::int64_t toUtc = fromUtc + 4 * 3600 * 1000;
  const QByteArray id = idOf(3);

  for (const bool descending : {false, true})
    for (const std::size_t maxRows : {std::size_t{7}, std::size_t{1000}, std::size_t{100000}}) {
      std::vector<HistorySample> rows;
      HistoryRange range{fromUtc + 1234, true, toUtc - 4321, false};
      ASSERT_EQ(reader.readRows(QString::fromLatin1(id), range, descending, maxRows, rows), HistoryOutcome::Ok);
      // Compared as wall-clock times: a time in the hour that comes twice may be given either UTC.
      const auto wallOf = [](std::int64_t utcMs) { return wallMsecsOf(QDateTime::fromMSecsSinceEpoch(utcMs)); };
      std::vector<ItemRow> wanted =
          valsRows(path(), id, wallOf(*range.fromUtcMs) * kTicksPerMs, wallOf(*range.toUtcMs) * kTicksPerMs);
      if (descending) std::reverse(wanted.begin(), wanted.end());
      if (wanted.size() > maxRows) wanted.resize(maxRows);
      ASSERT_EQ(rows.size(), wanted.size()) << descending << " " << maxRows;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(wallOf(rows[i].utcMs) * kTicksPerMs, wanted[i].ticks) << i;
        ASSERT_EQ(rows[i].value, wanted[i].value) << i;
      }
    }

  const std::int64_t baseTicks = wallMsecsOf(QDateTime::fromMSecsSinceEpoch(fromUtc)) * kTicksPerMs;
  const std::int64_t toTicks = wallMsecsOf(QDateTime::fromMSecsSinceEpoch(toUtc)) * kTicksPerMs;
  for (const std::int64_t intervalMs : {std::int64_t{60000}, std::int64_t{3600000}, std::int64_t{7 * 60000 + 13}}) {
    const std::vector<ReferenceInterval> reference = referenceIntervals(path(), id, baseTicks, toTicks, intervalMs);
    for (const HistoryAggregate aggregate :
         {HistoryAggregate::Average, HistoryAggregate::Minimum, HistoryAggregate::Maximum, HistoryAggregate::Count}) {
      std::vector<HistoryInterval> intervals;
      ASSERT_EQ(reader.readIntervals(QString::fromLatin1(id), fromUtc, toUtc, intervalMs, aggregate, intervals),
                HistoryOutcome::Ok);
      ASSERT_EQ(intervals.size(), reference.size()) << intervalMs;
      for (std::size_t i = 0; i < intervals.size(); ++i) {
        const ReferenceInterval& want = reference[i];
        ASSERT_EQ(intervals[i].index, want.index);
        EXPECT_EQ(intervals[i].goodRows, want.good) << want.index;
        EXPECT_EQ(intervals[i].badRows, want.rows - want.good) << want.index;
        const double value = aggregate == HistoryAggregate::Average   ? want.average
                             : aggregate == HistoryAggregate::Minimum ? want.lowest
                             : aggregate == HistoryAggregate::Maximum ? want.highest
                                                                      : static_cast<double>(want.good);
        expectSameNumber(intervals[i].value, value, "value", want.index);
      }
    }
  }
}

// The reads of one history request share a transaction; each read still sees the cycles the
// writer committed since the request began, also after the reader had to attach again.
TEST_F(ItemStore, ReadsShareOneTransactionAndSeeWhatIsCommittedMeanwhile) {
  create();
  ArchiveDatabase archive(m_log);
  connect(archive, kStartMs);
  ArchiveHistoryReader reader;
  reader.setSettings(settings());
  const QString id = QString::fromLatin1(idOf(2));
  const std::int64_t fromUtc = localTimeOfWallMsecs(kStartMs).toMSecsSinceEpoch();
  const std::int64_t toUtc = fromUtc + 6 * 3600 * 1000;
  const auto rowsNow = [&] {
    std::vector<HistorySample> rows;
    EXPECT_EQ(reader.readRows(id, {fromUtc, true, toUtc, false}, false, 100000, rows), HistoryOutcome::Ok);
    return rows.size();
  };
  const auto hoursNow = [&] {
    std::vector<HistoryInterval> hours;
    EXPECT_EQ(reader.readIntervals(id, fromUtc, toUtc, 3600000, HistoryAggregate::Count, hours), HistoryOutcome::Ok);
    return hours.size();
  };

  writeCycles(archive, kStartMs, 720, 5000);
  EXPECT_EQ(rowsNow(), 720u);
  writeCycles(archive, kStartMs + 720 * 5000, 720, 5000);
  EXPECT_EQ(rowsNow(), 1440u);
  EXPECT_EQ(hoursNow(), 2u);
  reader.setSettings(settings());
  writeCycles(archive, kStartMs + 1440 * 5000, 720, 5000);
  EXPECT_EQ(rowsNow(), 2160u);
  writeCycles(archive, kStartMs + 2160 * 5000, 720, 5000);
  EXPECT_EQ(rowsNow(), 2880u);
  EXPECT_EQ(hoursNow(), 4u);
}

// A writer killed at any moment leaves blocks, state and VALS that agree: they are committed
// together. The next connection fills again what the killed writer had open.
TEST_F(ItemStore, AWriterKilledMidWayLeavesTheStoreConsistent) {
  create();
  QProcess child;
  child.start(QStringLiteral(KVEL_ITEM_STORE_CHILD), {path(), QString::number(kStartMs), QString::number(kItems)});
  ASSERT_TRUE(child.waitForStarted());
  int committed = 0;
  while (committed < 200 && child.state() == QProcess::Running) {
    if (!child.canReadLine()) {
      child.waitForReadyRead(10000);
      continue;
    }
    if (child.readLine().startsWith("committed")) ++committed;
  }
  ASSERT_EQ(committed, 200) << child.readAllStandardError().toStdString();
  child.kill();  // SIGKILL: whatever the writer was doing stops there
  child.waitForFinished();
  const std::int64_t end = kStartMs + 100000 * 1000LL;

  ArchiveDatabase archive(m_log);
  connect(archive, end);
  EXPECT_TRUE(archive.fillPending()) << "the killed writer's open blocks are filled again";
  expectStoreEqualsVals(kStartMs, kStartMs + 400 * 1000, "before the fill", &archive.newestRows());
  writeCycles(archive, end, 20, 1000, 1);
  expectStoreEqualsVals(kStartMs, end + 30 * 1000, "written after the restart", &archive.newestRows());
  while (archive.fillPending()) ASSERT_TRUE(archive.fill());
  expectStoreEqualsVals(kStartMs, end + 30 * 1000, "after the fill", &archive.newestRows());
}

}  // namespace
}  // namespace kvel::test
