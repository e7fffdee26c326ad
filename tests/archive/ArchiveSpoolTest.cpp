#include "tests/archive/ArchiveFixture.h"

#include "archive/ArchiveSpool.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstring>

namespace kvel::test {
namespace {

// A transaction of one batch whose rows all carry the number n.
ArchiveTransaction numbered(int n, int rows = 32) {
  ArchiveBatch batch;
  batch.wallMsecs = 1000LL * n;
  for (int i = 0; i < rows; ++i) {
    ArchiveRow& row = batch.rows.emplace_back();
    fillArchiveId(row.id, 0, 0, i % 32);
    row.value = static_cast<float>(n);
  }
  return {batch};
}

int numberOf(const ArchiveTransaction& transaction) {
  return transaction.empty() ? -1 : static_cast<int>(transaction.front().wallMsecs / 1000);
}

class ArchiveSpoolTest : public ::testing::Test {
 protected:
  QString folder() const { return m_folder.file(QStringLiteral("spool")); }
  // The numbers a fresh spool on the folder hands out, front to back, popping each.
  std::vector<int> drain(std::int64_t limit = 64 << 20) {
    ArchiveSpool spool(folder(), limit);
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
};

TEST_F(ArchiveSpoolTest, KeepsOrderAndRowsAcrossARestartAndLetsGoOnlyWhatWasCommitted) {
  {
    ArchiveSpool spool(folder(), 64 << 20);
    ASSERT_TRUE(spool.open());
    ArchiveTransaction immediate = numbered(1, 3);
    immediate.push_back(numbered(2, 1).front());  // a response: rows with times of their own
    spool.append(immediate);
    for (int n = 3; n <= 5; ++n) spool.append(numbered(n));
    EXPECT_EQ(spool.rows(), 4 + 3 * 32);

    ArchiveTransaction front;
    ASSERT_TRUE(spool.front(front));
    ASSERT_EQ(front.size(), 2u);
    EXPECT_EQ(front[1].wallMsecs, 2000);
    EXPECT_EQ(front[0].rows[2].value, 1.0f);
    EXPECT_EQ(QByteArray(front[0].rows[2].id, 6), QByteArray("000002"));
    spool.pop();
    ASSERT_TRUE(spool.front(front));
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
  const QStringList segments = QDir(folder()).entryList({QStringLiteral("*.spool")}, QDir::Files);
  ASSERT_EQ(segments.size(), 1);
  QFile segment(QDir(folder()).filePath(segments[0]));
  ASSERT_TRUE(segment.open(QIODevice::ReadWrite));
  const QByteArray whole = segment.readAll();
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

TEST_F(ArchiveSpoolTest, PastItsLimitTheOldestGoFirstAndAreCounted) {
  constexpr std::int64_t kLimit = 3 << 20;
  constexpr int kRows = 10000;  // about 100 KB a transaction
  ArchiveSpool spool(folder(), kLimit);
  ASSERT_TRUE(spool.open());
  std::int64_t dropped = 0;
  for (int n = 1; n <= 60; ++n) dropped += spool.append(numbered(n, kRows));
  EXPECT_LE(spool.bytes(), kLimit);
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(dropped + spool.rows(), 60LL * kRows);
  ArchiveTransaction front;
  ASSERT_TRUE(spool.front(front));
  EXPECT_EQ(numberOf(front), static_cast<int>(dropped / kRows) + 1) << "the oldest went, the rest kept in order";
}

using ArchiveSpooling = ArchiveFixture;

TEST_F(ArchiveSpooling, AFullSpoolDropsTheOldestCyclesAndLogsHowMany) {
  m_archive.stop();
  ArchiveWriter writer(*m_configuration, m_clock, m_log);
  writer.start(m_folder.file(QStringLiteral("small")), 1 << 20, kRetryMs);
  for (int i = 0; i < 4; ++i) watch(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
  ArchiveSettings missing = settingsFor();
  missing.dbFileName = m_folder.file(QStringLiteral("missing.fdb"));
  writer.setSettings(missing);
  writer.Connect();
  for (int i = 0; i < 1000; ++i) {  // 1.3 MB of rows
    m_clock.advance(5000);
    writer.DBWriteTimer();
  }
  writer.waitUntilIdle();
  EXPECT_LT(writer.waitingRows(), 1000 * 128);
  const QString prefix = QStringLiteral("Очередь записи в БД переполнена; отброшено строк: ");
  ASSERT_GE(m_log.countStartingWith(prefix), 1) << m_log.lines.join('\n').toStdString();
  const QString lastDrop = m_log.lines.filter(prefix).last();
  EXPECT_EQ(lastDrop.section(QStringLiteral("всего: "), 1).toLongLong() + writer.waitingRows(), 1000 * 128)
      << "every row is either waiting or counted as dropped";
}

TEST_F(ArchiveSpooling, RowsSpooledBeforeAKillArriveAfterTheRestart) {
  m_archive.stop();
  QProcess child;
  child.start(QStringLiteral(KVEL_SPOOL_CHILD),
              {spoolFolder(), m_folder.file(QStringLiteral("missing.fdb")), QStringLiteral("5")});
  ASSERT_TRUE(child.waitForStarted());
  ASSERT_TRUE(waitFor([&] { return child.canReadLine() || child.state() != QProcess::Running; }));
  EXPECT_EQ(child.readLine().trimmed(), QByteArray("spooled 160"));
  child.kill();  // SIGKILL: no orderly end
  ASSERT_TRUE(child.waitForFinished());

  m_archive.start(spoolFolder(), 64 << 20, kRetryMs);
  connectArchive();
  ASSERT_TRUE(waitFor([this] { return m_archive.waitingRows() == 0; }));
  EXPECT_EQ(rowCount(), 5 * 32);
  const std::vector<ArchiveSample> rows = rowsOf(QStringLiteral("00001F"));
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].value, static_cast<double>(i));
    if (i > 0) {
      EXPECT_LT(rows[i - 1].time, rows[i].time);
    }
  }
}

}  // namespace
}  // namespace kvel::test
