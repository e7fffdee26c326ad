/*
 * Tests ArchiveSpool, the on-disk queue of archive transactions, and ArchiveWriter's use of it
 * when the database cannot be reached. A spool is opened on a folder with a byte limit and takes
 * whole transactions with append(). front() hands out the oldest, and only pop() lets it go: what
 * was popped stays gone after a restart, while what was only read comes back. Reports sums the
 * rows the spool reports lost per cause and keeps its notes. The tests tear, overwrite, cut or
 * remove the segment and head files between runs. They then check which numbered transactions
 * drain() still gets and that each lost row is counted once under the right cause.
 */
#include "tests/archive/ArchiveFixture.h"

#include "archive/ArchiveSpool.h"
#include "archive/SpoolRecord.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace kvel::test {
namespace {

// A transaction of one batch whose rows all carry the number n.
ArchiveTransaction numbered(int n, int rows = 32) {
  ArchiveBatch batch;
  // numberOf divides by 1000 to get n back, so n = 3 gives 3000 ms and reads as 3.
  batch.wallMsecs = 1000LL * n;
  for (int i = 0; i < rows; ++i) {
    ArchiveRow& row = batch.rows.emplace_back();
    // Codes run 0..31 and wrap, so a 32-row batch covers each code once; row 2 gets the id checked
    // later as "000002".
    fillArchiveId(row.id, 0, 0, i % 32);
    row.value = static_cast<float>(n);
  }
  return {batch};
}

int numberOf(const ArchiveTransaction& transaction) {
  // -1 stands for an empty transaction, a number that no numbered() transaction carries.
  return transaction.empty() ? -1 : static_cast<int>(transaction.front().wallMsecs / 1000);
}

// What a spool reports, by cause.
struct Reports {
  void attach(ArchiveSpool& spool) {
    // Each report of a cause adds to that cause's sum, so repeated drops under one cause
    // accumulate into one entry.
    spool.setReporting([this](const QString& cause, std::int64_t rows) { lost[cause] += rows; },
                       [this](const QString& text) { notes << text; });
  }
  std::map<QString, std::int64_t> lost;
  QStringList notes;
};

// These are the exact cause strings the spool reports for rows dropped past its limit and for rows
// lost to damage; the lost maps are compared against them.
const QString kOverflow = QStringLiteral("Очередь записи в БД переполнена");
const QString kDamaged = QStringLiteral("Очередь записи в БД повреждена");

class ArchiveSpoolTest : public ::testing::Test {
 protected:
  QString folder() const { return m_folder.file(QStringLiteral("spool")); }
  // A file of the spool folder with these bytes; an empty name puts it where the folder is.
  void folderFile(const QString& name, const QByteArray& bytes) const {
    // An empty name writes a plain file at the folder's own path, which the tests use to keep the
    // spool from making its folder.
    QFile file(name.isEmpty() ? folder() : QDir(folder()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  QString segment(int number = 1) const {
    // Segment files are named by a ten-digit zero-padded number, so segment 1 is
    // "0000000001.spool".
    return QDir(folder()).filePath(QStringLiteral("%1.spool").arg(number, 10, 10, QLatin1Char('0')));
  }
  // The numbers a fresh spool on the folder hands out, front to back, popping each.
  std::vector<int> drain(std::int64_t limit = 64 << 20) {
    // A fresh spool on the same folder, as after a restart; since every transaction it yields is
    // popped, a second drain() must return nothing.
    ArchiveSpool spool(folder(), limit);
    m_reports.attach(spool);
    EXPECT_TRUE(spool.open());
    std::vector<int> numbers;
    ArchiveTransaction transaction;
    while (spool.front(transaction)) {
      numbers.push_back(numberOf(transaction));
      spool.pop();
    }
    EXPECT_TRUE(spool.empty());
    return numbers;
  }

  TempFolder m_folder;
  Reports m_reports;
};

TEST_F(ArchiveSpoolTest, KeepsOrderAndRowsAcrossARestartAndLetsGoOnlyWhatWasCommitted) {
  {
    ArchiveSpool spool(folder(), 64 << 20);
    ASSERT_TRUE(spool.open());
    ArchiveTransaction immediate = numbered(1, 3);
    // numberOf reads only the first batch, so this two-batch transaction still counts as number 1.
    immediate.push_back(numbered(2, 1).front());  // a response: rows with times of their own
    spool.append(immediate);
    for (int n = 3; n <= 5; ++n) spool.append(numbered(n));
    // The first transaction has 3 + 1 rows and the next three have 32 each: 4 + 96 = 100.
    EXPECT_EQ(spool.rows(), 4 + 3 * 32);

    ArchiveTransaction front;
    ASSERT_TRUE(spool.front(front));
    ASSERT_EQ(front.size(), 2u);
    EXPECT_EQ(front[1].wallMsecs, 2000);
    EXPECT_EQ(front[0].rows[2].value, 1.0f);
    // Only the id's first six bytes are compared.
    EXPECT_EQ(QByteArray(front[0].rows[2].id, 6), QByteArray("000002"));
    spool.pop();
    ASSERT_TRUE(spool.front(front));
    // The spool goes out of scope with transaction 3 read but not popped, so the restart below
    // must still yield it.
    EXPECT_EQ(numberOf(front), 3);  // read, not committed: it stays
  }
  EXPECT_EQ(drain(), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(drain(), std::vector<int>{}) << "what was popped never comes back";
}

TEST_F(ArchiveSpoolTest, ATornLastRecordIsCutOffAndAppendingGoesOn) {
  {
    ArchiveSpool spool(folder(), 64 << 20);
    ASSERT_TRUE(spool.open());
    spool.append(numbered(1));
    spool.append(numbered(2));
  }
  // Both records went into one segment file, so it is the only one to find.
  const QStringList segments = QDir(folder()).entryList({QStringLiteral("*.spool")}, QDir::Files);
  ASSERT_EQ(segments.size(), 1);
  QFile segment(QDir(folder()).filePath(segments[0]));
  ASSERT_TRUE(segment.open(QIODevice::ReadWrite));
  const QByteArray whole = segment.readAll();
  // Cutting the last 7 bytes leaves record 2 incomplete. open() must drop it, leaving 32 rows, and
  // append 3 after record 1, so the drain gives 1 and 3 but never 2.
  ASSERT_TRUE(segment.resize(whole.size() - 7));  // the second record's end never reached the disk
  segment.close();
  {
    ArchiveSpool spool(folder(), 64 << 20);
    ASSERT_TRUE(spool.open());
    EXPECT_EQ(spool.rows(), 32);
    spool.append(numbered(3));
  }
  EXPECT_EQ(drain(), (std::vector<int>{1, 3}));
}

TEST_F(ArchiveSpoolTest, PastItsLimitOnlyTheOldestRowsTheNewestNeedsGoAndAreCounted) {
  struct Case {
    std::int64_t limit;
    int rows;  // of each transaction
    int transactions;
  };
  const Case cases[] = {
      {3 << 20, 10000, 60},  // about 100 KB a transaction
      {1 << 20, 128, 2000},  // a cycle of four devices, the smallest DB_SPOOL_MB
  };
  for (const Case& c : cases) {
    TempFolder where;
    ArchiveSpool spool(where.file(QStringLiteral("spool")), c.limit);
    Reports reports;
    reports.attach(spool);
    ASSERT_TRUE(spool.open());
    std::int64_t dropped = 0;
    // append() returns how many rows it dropped to make room for the new transaction.
    for (int n = 1; n <= c.transactions; ++n) dropped += spool.append(numbered(n, c.rows));
    // Within one record of the limit: the bytes must fit under the limit, but one more record must
    // not, so no more was dropped than needed.
    const auto recordBytes = static_cast<std::int64_t>(encodeSpoolRecord(numbered(1, c.rows), 0).size());
    EXPECT_LE(spool.bytes(), c.limit) << c.limit;
    EXPECT_GT(spool.bytes() + recordBytes, c.limit) << "no more dropped than the limit needs";
    EXPECT_GT(dropped, 0);
    // Every row appended is either still queued or counted as dropped.
    EXPECT_EQ(dropped + spool.rows(), std::int64_t{c.transactions} * c.rows);
    EXPECT_EQ(reports.lost, (std::map<QString, std::int64_t>{{kOverflow, dropped}}));
    ArchiveTransaction front;
    ASSERT_TRUE(spool.front(front));
    // With whole transactions dropped from the front, dropping 3200 rows of 128-row transactions
    // removes numbers 1..25 and leaves 26 at the front.
    EXPECT_EQ(numberOf(front), static_cast<int>(dropped / c.rows) + 1) << "the oldest went, the rest kept in order";
  }
}

// Bytes of a file changed while the program was stopped.
void overwrite(const QString& path, qint64 offset, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.seek(offset));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

void cutTo(const QString& path, qint64 size) {
  QFile file(path);
  ASSERT_TRUE(file.resize(size));
}

void insertAt(const QString& path, qint64 offset, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray all = file.readAll();
  all.insert(offset, bytes);
  ASSERT_TRUE(file.seek(0));
  ASSERT_EQ(file.write(all), all.size());
}

std::vector<int> range(int first, int last, std::initializer_list<int> without = {}) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n)
    if (std::find(without.begin(), without.end(), n) == without.end()) numbers.push_back(n);
  return numbers;
}

// 100 transactions of 32 rows, the first 10 committed (unless said), the program stopped; then
// damage.
TEST_F(ArchiveSpoolTest, DamageCostsOnlyTheRecordsItHitsAndEveryLossIsCounted) {
  // All numbered() records are the same size and lie end to end, so record k starts at (k - 1) *
  // record; the damage offsets below are built on that.
  const qint64 record = encodeSpoolRecord(numbered(1), 0).size();
  const QByteArray garbage(64, '\x5A');
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::vector<int> drained;
    std::int64_t lost;
    bool headRebuilt;
    // Transactions 1..10 are popped before the damage unless a case says otherwise.
    int committed = 10;
  };
  const Case cases[] = {
      {"64 garbage bytes inside record 40", [&] { overwrite(segment(), 39 * record + 100, garbage); },
       range(11, 100, {40}), 32, false},
      {"64 garbage bytes across records 40 and 41", [&] { overwrite(segment(), 40 * record - 20, garbage); },
       range(11, 100, {40, 41}), 64, false},
      {"64 garbage bytes inserted between records", [&] { insertAt(segment(), 50 * record, garbage); }, range(11, 100),
       0, false},
      {"the segment cut to half", [&] { cutTo(segment(), 50 * record + record / 2); }, range(11, 50), 50 * 32, false},
      {"the record at the head damaged", [&] { overwrite(segment(), 10 * record + 4, garbage); }, range(12, 100), 32,
       false},
      {"the first record damaged, nothing committed yet", [&] { overwrite(segment(), 4, garbage); }, range(2, 100), 32,
       false, 0},
      {"every segment file removed", [&] { QFile::remove(segment()); }, {}, 90 * 32, false},
      {"the head overwritten with 16 bytes", [&] { folderFile(QStringLiteral("head"), QByteArray(16, '\x7F')); },
       range(1, 100), 0, true},
      {"the head removed", [&] { QFile::remove(QDir(folder()).filePath(QStringLiteral("head"))); }, range(1, 100), 0,
       true},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder, not from the last case's damage.
    QDir(folder()).removeRecursively();
    {
      ArchiveSpool spool(folder(), 64 << 20);
      ASSERT_TRUE(spool.open());
      for (int n = 1; n <= 100; ++n) spool.append(numbered(n));
      ArchiveTransaction front;
      for (int n = 1; n <= c.committed; ++n) {
        ASSERT_TRUE(spool.front(front));
        spool.pop();
      }
    }
    c.damage();
    m_reports = {};
    EXPECT_EQ(drain(), c.drained) << c.what;
    const std::map<QString, std::int64_t> lost =
        c.lost > 0 ? std::map<QString, std::int64_t>{{kDamaged, c.lost}} : std::map<QString, std::int64_t>{};
    EXPECT_EQ(m_reports.lost, lost) << c.what;
    // The rebuild is reported as exactly one note starting with this text, and only when the head
    // was rebuilt.
    EXPECT_EQ(m_reports.notes.filter(QStringLiteral("Указатель очереди")).size(), c.headRebuilt ? 1 : 0) << c.what;
    m_reports = {};
    // A second restart checks that losses and pops were written down, not just reported once.
    EXPECT_EQ(drain(), std::vector<int>{}) << c.what << ": nothing comes back, nothing is counted twice";
    EXPECT_TRUE(m_reports.lost.empty()) << c.what;
  }
}

TEST_F(ArchiveSpoolTest, ASpoolOfTheEarlierFormIsReadAndGoesOnInTheCurrentOne) {
  // Left by the previous build: four transactions of three rows, the first committed.
  ASSERT_TRUE(QDir().mkpath(folder()));
  // KVEL_EARLIER_SPOOL holds a head file and one segment in the earlier on-disk form.
  for (const char* name : {"head", "0000000001.spool"})
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVEL_EARLIER_SPOOL "/") + QLatin1StringView(name),
                            QDir(folder()).filePath(QLatin1StringView(name))));
  {
    ArchiveSpool spool(folder(), 64 << 20);
    m_reports.attach(spool);
    ASSERT_TRUE(spool.open());
    // Four transactions of three rows with the first committed leave 3 * 3 = 9 rows.
    EXPECT_EQ(spool.rows(), 9);
    spool.append(numbered(5));
    ArchiveTransaction front;
    ASSERT_TRUE(spool.front(front));
    EXPECT_EQ(numberOf(front), 2);
    EXPECT_EQ(front.front().rows.size(), 3u);
    EXPECT_EQ(front.front().rows[2].value, 2.0f);
    spool.pop();
  }
  EXPECT_EQ(drain(), (std::vector<int>{3, 4, 5}));
  EXPECT_TRUE(m_reports.lost.empty());
  // An earlier-form spool is read as it is, with no head rebuilt and no note.
  EXPECT_TRUE(m_reports.notes.isEmpty()) << m_reports.notes.join('\n').toStdString();
}

TEST_F(ArchiveSpoolTest, AFolderOrDiskThatTakesNothingCostsTheRowsItRefusesUnderItsOwnCause) {
  const qint64 record = encodeSpoolRecord(numbered(1), 0).size();
  struct Case {
    const char* what;
    bool fromTheStart;  // spoiled before the spool opens
    // Returns a file-size limit to hold while the spool is spoiled, or nullptr when the spoiling
    // is a file in the folder's place.
    std::function<std::unique_ptr<FileSizeLimit>()> spoil;
    std::function<void()> mend;
    std::vector<int> drained;
  };
  const Case cases[] = {
      {"a file where the folder should be",
       true,
       [&] {
         // With a file where the folder goes, open() fails and every append until the mend is
         // refused.
         folderFile(QString(), "x");
         return nullptr;
       },
       [&] { QFile::remove(folder()); },
       {5}},
      {"a full disk",
       false,
       [&] { return std::make_unique<FileSizeLimit>(static_cast<rlim_t>(record / 2)); },
       [] {},
       {1, 5}},
  };
  for (const Case& c : cases) {
    QDir(folder()).removeRecursively();
    std::int64_t refused = 0;
    {
      ArchiveSpool spool(folder(), 64 << 20);
      Reports reports;
      reports.attach(spool);
      std::unique_ptr<FileSizeLimit> spoiled;
      if (c.fromTheStart) spoiled = c.spoil();
      // Its result is not checked, because in the first case open() is expected to fail.
      spool.open();
      refused += spool.append(numbered(1));
      if (!c.fromTheStart) spoiled = c.spoil();
      for (int n = 2; n <= 4; ++n) refused += spool.append(numbered(n));
      // The limit is lifted before the mend, so transaction 5 goes in for both cases.
      spoiled.reset();
      c.mend();
      EXPECT_EQ(spool.append(numbered(5)), 0) << c.what;
      // Every transaction missing from drained was refused: with {5} that is 4 * 32 = 128 rows,
      // and with {1, 5} it is 3 * 32 = 96.
      const std::int64_t expected = (5 - static_cast<std::int64_t>(c.drained.size())) * 32;
      EXPECT_EQ(refused, expected) << c.what;
      std::int64_t reported = 0;
      for (const auto& [cause, rows] : reports.lost) {
        // Refusals fall under their own cause, which starts with this text and a parenthesis, and
        // never under the overflow cause.
        EXPECT_TRUE(cause.startsWith(QStringLiteral("Очередь записи в БД недоступна (")))
            << c.what << ": " << cause.toStdString();
        reported += rows;
      }
      EXPECT_EQ(reported, expected) << c.what;
    }
    EXPECT_EQ(drain(), c.drained) << c.what;
  }
}

using ArchiveSpooling = ArchiveFixture;

TEST_F(ArchiveSpooling, AFullSpoolDropsTheOldestCyclesAndLogsHowMany) {
  m_archive.stop();
  ArchiveWriter writer(*m_configuration, m_clock, m_log);
  // A 1 MB spool, so that 1000 cycles of 128 rows overflow it.
  writer.start(m_folder.file(QStringLiteral("small")), 1 << 20, kRetryMs);
  // Four watches of 32 codes give 128 rows a cycle.
  for (int i = 0; i < 4; ++i)
    watch(0, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
              16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
  ArchiveSettings missing = settingsFor();
  // A database file that does not exist keeps the writer unconnected, so every cycle goes to the
  // spool.
  missing.dbFileName = m_folder.file(QStringLiteral("missing.fdb"));
  writer.setSettings(missing);
  writer.Connect();
  for (int i = 0; i < 1000; ++i) {  // 1.3 MB of rows
    m_clock.advance(5000);
    writer.DBWriteTimer();
  }
  writer.waitUntilIdle();
  EXPECT_LT(writer.waitingRows(), 1000 * 128);
  const auto cycleBytes = encodeSpoolRecord({watchedSnapshot(*m_configuration, 0)}, 0).size();
  // The spool must still hold nearly a full megabyte of cycles, all but one that fits, so overflow
  // drops the oldest and not everything.
  EXPECT_GT(writer.waitingRows(), ((1 << 20) / cycleBytes - 1) * 128) << "the spool is kept full, not emptied";
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("Очередь записи в БД недоступна")), 0);
  const QString prefix = QStringLiteral("Очередь записи в БД переполнена; отброшено строк: ");
  ASSERT_GE(m_log.countStartingWith(prefix), 1) << m_log.lines.join('\n').toStdString();
  const QString lastDrop = m_log.lines.filter(prefix).last();
  // The number after "всего: " in the last drop line is the running total dropped; added to the
  // rows still waiting, it must give all 128000 rows.
  EXPECT_EQ(lastDrop.section(QStringLiteral("всего: "), 1).toLongLong() + writer.waitingRows(), 1000 * 128)
      << "every row is either waiting or counted as dropped";
}

TEST_F(ArchiveSpooling, ASpoolFolderThatCannotBeUsedIsLoggedAsSuchNotAsAFullQueue) {
  m_archive.stop();
  const QString blocked = m_folder.file(QStringLiteral("blocked"));
  // A plain file in place of the spool folder makes the spool unusable from the start.
  m_folder.write(QStringLiteral("blocked"), "a file where the spool folder should be");
  ArchiveWriter writer(*m_configuration, m_clock, m_log);
  writer.start(blocked, 64 << 20, kRetryMs);
  watch(0, {0, 1, 2, 3});
  ArchiveSettings missing = settingsFor();
  missing.dbFileName = m_folder.file(QStringLiteral("missing.fdb"));
  writer.setSettings(missing);
  writer.Connect();
  for (int i = 0; i < 3; ++i) {
    m_clock.advance(5000);
    writer.DBWriteTimer();
  }
  writer.waitUntilIdle();
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("Очередь записи в БД недоступна (")), 3)
      << m_log.lines.join('\n').toStdString();
  // Each of the 3 cycles of 4 rows is refused and logged; the last line gives 4 for this cycle and
  // 12 in total.
  EXPECT_TRUE(m_log.lines.last().endsWith(QStringLiteral("; отброшено строк: 4, всего: 12")))
      << m_log.lines.last().toStdString();
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("Очередь записи в БД переполнена")), 0);
}

class ArchiveSpoolingAcrossAKill : public ArchiveFixture {
 protected:
  // Another process spools this many cycles of 32 rows for an archive that is not there and
  // is killed, with no orderly end.
  void spoolInAKilledProcess(int cycles) {
    m_archive.stop();
    QProcess child;
    // The child program gets the spool folder, a database path that does not exist and a cycle
    // count. It prints "spooled" with the row count once those rows are in the spool.
    child.start(QStringLiteral(KVEL_SPOOL_CHILD),
                {spoolFolder(), m_folder.file(QStringLiteral("missing.fdb")), QString::number(cycles)});
    ASSERT_TRUE(child.waitForStarted());
    // Waiting also ends if the child exits early, so the readLine check below fails with what it
    // printed instead of waiting out the wait.
    ASSERT_TRUE(waitFor([&] { return child.canReadLine() || child.state() != QProcess::Running; }));
    EXPECT_EQ(child.readLine().trimmed(), QByteArray("spooled ") + QByteArray::number(cycles * 32));
    // Killing the child leaves the spool with no orderly close.
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
  }
};

TEST_F(ArchiveSpoolingAcrossAKill, RowsSpooledBeforeAKillArriveAfterTheRestart) {
  spoolInAKilledProcess(5);

  // A restart on the same folder, now with a database, drains the spooled rows into VALS.
  m_archive.start(spoolFolder(), 64 << 20, kRetryMs);
  connectArchive();
  ASSERT_TRUE(waitFor([this] { return m_archive.waitingRows() == 0; }));
  EXPECT_EQ(rowCount(), 5 * 32);
  const std::vector<ArchiveSample> rows = rowsOf(QStringLiteral("00001F"));
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Each cycle's row for this id is expected to carry the cycle index as its value, at strictly
    // rising times.
    EXPECT_EQ(rows[i].value, static_cast<double>(i));
    if (i > 0) {
      EXPECT_LT(rows[i - 1].time, rows[i].time);
    }
  }
}

TEST_F(ArchiveSpoolingAcrossAKill, ADamagedCycleIsSkippedTheRestArriveAndTheLogCountsTheLoss) {
  spoolInAKilledProcess(5);
  ArchiveBatch cycle;
  cycle.rows.resize(32);
  // Size of a 32-row cycle record, so 2 * record + 100 lands inside the third cycle.
  const qint64 record = encodeSpoolRecord({cycle}, 0).size();
  QFile segment(QDir(spoolFolder()).filePath(QStringLiteral("0000000001.spool")));
  ASSERT_TRUE(segment.open(QIODevice::ReadWrite));
  ASSERT_TRUE(segment.seek(2 * record + 100));  // inside the third cycle
  ASSERT_EQ(segment.write(QByteArray(64, '\x5A')), 64);
  segment.close();

  m_archive.start(spoolFolder(), 64 << 20, kRetryMs);
  connectArchive();
  ASSERT_TRUE(waitFor([this] { return m_archive.waitingRows() == 0; }));
  m_archive.waitUntilIdle();
  std::vector<double> values;
  for (const ArchiveSample& row : rowsOf(QStringLiteral("00001F"))) values.push_back(row.value);
  // The cycle that carried 2 is lost and the rest arrive in order.
  EXPECT_EQ(values, (std::vector<double>{0, 1, 3, 4}));
  // One line counts the 32 lost rows with their total, and one reports the skipped bytes.
  EXPECT_EQ(m_log.count(QStringLiteral("Очередь записи в БД повреждена; отброшено строк: 32, всего: 32")), 1)
      << m_log.lines.join('\n').toStdString();
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("Очередь записи в БД повреждена: пропущено испорченных байт: ")), 1);
}

}  // namespace
}  // namespace kvel::test
