/*
 * Tests how ArchiveWriter copes when the archive file is missing, damaged, refuses values, has the
 * wrong table shape, or is locked by another attachment. While the archive is unusable, cycles
 * wait in the spool and the writer tries again every kRetryMs. Once the archive is usable again,
 * every cycle must arrive exactly once and each failure must be reported once. Values the archive
 * refuses are dropped and counted, so later cycles are not held back.
 */
#include "tests/archive/ArchiveFixture.h"

#include "tests/support/QtPrinters.h"

#include "archive/ArchiveCreation.h"
#include "archive/SqlText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <functional>

namespace kvel::test {
namespace {

using Transaction = FirebirdDatabase::Transaction;

class ArchiveRecovery : public ArchiveFixture {
 protected:
  // Replaces the archive by one whose table VALS is declared by the given text.
  void recreateWithTable(const QByteArray& tableDdl) {
    // Must run before connectArchive so that the writer attaches to the new file.
    ASSERT_TRUE(QFile::remove(archivePath()));
    FirebirdDatabase database;
    database.create(archivePath(), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"), 8192);
    database.start(Transaction::TW);
    database.execute(Transaction::TW, tableDdl);
    database.commit(Transaction::TW);
  }
  // Cycles while the archive is away: each one waits in the spool.
  void cycles(int count) {
    for (int i = 0; i < count; ++i) {
      // The clock moves 5 s before each cycle, so cycle times are distinct and match what
      // expectEveryCycleOnce expects.
      m_clock.advance(5000);
      m_archive.DBWriteTimer();
    }
    settle();
  }
  // Lets the writer try again several times.
  void severalAttempts() {
    // With kRetryMs at 200, this waits 1000 ms, which is room for several retries.
    const QDeadlineTimer attempts(5 * kRetryMs);
    waitFor([&] { return attempts.hasExpired(); });
    settle();
  }
  bool caughtUp() {
    // Caught up means connected with an empty spool, within waitFor's 30 s limit.
    return waitFor([this] { return m_archive.dbConnected() && m_archive.waitingRows() == 0; });
  }
  // The cycle times of one ID: every one in the archive once, 5 s apart.
  void expectEveryCycleOnce(const QString& id, const QDateTime& first, int count) {
    const std::vector<ArchiveSample> rows = rowsOf(id);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)].time, first.addMSecs(5000LL * i));
  }
};

TEST_F(ArchiveRecovery, ArchiveMissingAtStartIsTriedAgainAndItsRowsArriveWithOneLogLine) {
  watch(0, {1});
  const QString elsewhere = m_folder.file(QStringLiteral("elsewhere.fdb"));
  ASSERT_TRUE(QFile::rename(archivePath(), elsewhere));
  connectArchive();
  EXPECT_FALSE(m_archive.dbConnected());
  // The first cycle is 5 s after now, because cycles() moves the clock before each write.
  const QDateTime first = m_clock.now().addMSecs(5000);
  cycles(3);
  EXPECT_EQ(m_archive.waitingRows(), 3);
  severalAttempts();

  ASSERT_TRUE(QFile::rename(elsewhere, archivePath()));
  ASSERT_TRUE(caughtUp());
  expectEveryCycleOnce(QStringLiteral("000001"), first, 3);
  // Exactly one log line, even though several attempts failed.
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("Ошибка БД: ")), 1) << m_log.lines.join('\n').toStdString();
  ASSERT_EQ(m_hints.size(), 1);
  EXPECT_TRUE(m_hints[0].contains(QStringLiteral("data.fdb"))) << "the library's text names the file";
}

struct Damage {
  const char* what;
  // Moves the archive file to aside; the second kind also leaves an unreadable file in its place.
  std::function<void(const QString& path, const QString& aside)> apply;
};

TEST_F(ArchiveRecovery, AnOutageLosesNoCycleAndWritesNoneTwice) {
  const Damage damages[] = {
      {"removed", [](const QString& path, const QString& aside) { QFile::rename(path, aside); }},
      {"replaced by something unreadable",
       [](const QString& path, const QString& aside) {
         QFile::rename(path, aside);
         QFile garbage(path);
         garbage.open(QIODevice::WriteOnly);
         // 16384 bytes of one repeated value make a file that exists but cannot be opened as an
         // archive.
         garbage.write(QByteArray(16384, '\x5A'));
       }},
  };
  watch(0, {1});
  // Three watched values give three rows per cycle, so six cycles leave 18 rows waiting.
  watch(1, {2, 3});
  const QString aside = m_folder.file(QStringLiteral("aside.fdb"));
  connectArchive();
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    run({QStringLiteral("DELETE FROM VALS")});
    m_hints.clear();
    // One cycle is written while the archive is healthy. Its time is first, and with the six that
    // follow, each id must end with seven rows.
    m_archive.DBWriteTimer();
    const QDateTime first = m_clock.now();
    settle();

    damage.apply(archivePath(), aside);
    cycles(6);
    EXPECT_FALSE(m_archive.dbConnected());
    EXPECT_EQ(m_archive.waitingRows(), 6 * 3);
    severalAttempts();
    ASSERT_FALSE(m_hints.isEmpty());
    EXPECT_TRUE(m_hints[0].startsWith(QStringLiteral("Ошибка БД: "))) << m_hints[0].toStdString();
    // removeDuplicates returns how many it removed, so 0 means no hint was repeated.
    EXPECT_EQ(m_hints.removeDuplicates(), 0) << "each failure is told once";

    // Removes the garbage file, or nothing in the case where the file was only moved, before the
    // original comes back.
    QFile::remove(archivePath());
    ASSERT_TRUE(QFile::rename(aside, archivePath()));
    ASSERT_TRUE(caughtUp());
    for (const char* id : {"000001", "010002", "010003"}) expectEveryCycleOnce(QString::fromLatin1(id), first, 7);
  }
}

TEST_F(ArchiveRecovery, ValuesTheArchiveRefusesAreDroppedCountedAndWritingGoesOn) {
  // The CHECK refuses any value of 100 or more, so 500 is refused while the codes 0 to 31 pass.
  recreateWithTable("CREATE TABLE VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION CHECK (V < 100))");
  for (int i = 0; i < 8; ++i) {
    Device& device = watch(0, {});
    // An empty code list followed by a full mask makes each of these devices give all 32 values.
    device.paramMask = 0xFFFFFFFFu;
    for (int code = 0; code < 32; ++code) device.values[code] = static_cast<float>(code);
  }
  Device& last = watch(0, {0, 1});
  last.values[0] = 1.0f;
  last.values[1] = 500.0f;  // in the second block: the first has been executed already
  connectArchive();
  ASSERT_TRUE(m_archive.dbConnected());

  m_archive.DBWriteTimer();
  settle();
  EXPECT_EQ(rowCount(), 0);
  EXPECT_TRUE(m_archive.dbConnected());
  EXPECT_EQ(m_archive.waitingRows(), 0) << "a refused cycle would hold back every one after it";
  ASSERT_EQ(m_hints.size(), 1);
  EXPECT_TRUE(m_hints[0].contains(QStringLiteral("CHECK"))) << m_hints[0].toStdString();
  // Eight devices with 32 values each plus the last device's two make 258. The whole cycle is
  // dropped, including the block that had already run, which is why no row is left.
  EXPECT_TRUE(m_hints[0].endsWith(QStringLiteral("отброшено строк: 258, всего: 258"))) << m_hints[0].toStdString();
  EXPECT_FALSE(m_hints[0].contains(QStringLiteral("vaultpass")));
  EXPECT_EQ(m_log.lines.last(), m_hints[0]);

  // With a value the CHECK accepts, the next cycle stores all 258 rows.
  last.values[1] = 50.0f;
  m_clock.advance(5000);
  m_archive.DBWriteTimer();
  settle();
  EXPECT_EQ(rowCount(), 8 * 32 + 2);
}

TEST_F(ArchiveRecovery, TableOfAWrongShapeKeepsTheRowsUntilTheArchiveIsMended) {
  // The table has no DT column, so inserts fail on the column count. Unlike refused values, the
  // row is then kept in the spool.
  recreateWithTable("CREATE TABLE VALS (ID CHAR(6), V DOUBLE PRECISION)");
  watch(0, {1});
  // With period 0, the row comes from the response between beginResponse and endResponse, with no
  // DBWriteTimer cycle.
  connectArchive(0);
  m_archive.beginResponse();
  m_archive.writeValue(0, 0, 1, 1.5f);
  m_archive.endResponse();
  settle();
  ASSERT_FALSE(m_hints.isEmpty());
  EXPECT_TRUE(m_hints[0].contains(QStringLiteral("Count of read-write columns does not equal count of values")))
      << m_hints[0].toStdString();
  EXPECT_EQ(m_archive.waitingRows(), 1);

  ASSERT_TRUE(QFile::remove(archivePath()));
  // Replacing the file with a proper archive is enough; the writer catches up on its own retries.
  createArchive(archivePath(), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  ASSERT_TRUE(caughtUp());
  const std::vector<ArchiveSample> rows = rowsOf(QStringLiteral("000001"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value, 1.5);
}

// Another attachment holds the key the cycle writes: the writer waits for it, and the ticks,
// which would hang here if they waited too, go on handing over their cycles.
TEST_F(ArchiveRecovery, AnArchiveHeldByAnotherAttachmentHoldsTheWriterAndNotTheTicks) {
  // The unique key, together with the uncommitted insert from another attachment below, makes the
  // writer's insert for the first cycle wait on that key.
  recreateWithTable("CREATE TABLE VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION, UNIQUE (ID, DT))");
  watch(0, {1});
  connectArchive();
  const QDateTime first = m_clock.now();
  FirebirdDatabase other;
  other.attach(archivePath(), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  other.start(Transaction::TW);
  other.execute(Transaction::TW, "INSERT INTO VALS VALUES ('000001', '" + FormatDbTime(first).toLatin1() + "', 7)");

  m_archive.DBWriteTimer();
  // These ticks must return while the writer is blocked, so at least five more cycles pile up in
  // the spool.
  for (int i = 0; i < 5; ++i) {
    m_clock.advance(5000);
    m_archive.DBWriteTimer();
    QCoreApplication::processEvents();
  }
  EXPECT_GE(m_archive.waitingRows(), 5);
  EXPECT_EQ(rowCount(), 0);

  // The rollback frees the key, and then all six cycles, the first one included, must arrive once.
  other.rollback(Transaction::TW);
  ASSERT_TRUE(caughtUp());
  expectEveryCycleOnce(QStringLiteral("000001"), first, 6);
}

}  // namespace
}  // namespace kvel::test
