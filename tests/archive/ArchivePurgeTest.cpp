/*
 * Tests the purge that DBEraseTimer starts. One row is placed just before the cut-off that
 * purgeCutoff gives for a depth, one at it, and one just after. The purge must delete only the row
 * before the cut-off, and log one line when it starts and one when it finishes. Depth 0 does not
 * purge at all, while an unknown depth deletes nothing but still logs that it finished.
 */
#include "tests/archive/ArchiveFixture.h"

#include "archive/ArchiveDepth.h"
#include "archive/SqlText.h"
#include "tests/support/QtPrinters.h"

namespace kvel::test {
namespace {

class ArchivePurge : public ArchiveFixture {
 protected:
  // Rows just before, at and just after the cut-off of the depth.
  void seedAround(const QDateTime& cutoff) {
    run({insertStatement(QStringLiteral("000001"), cutoff.addMSecs(-1), 1.0f),
         insertStatement(QStringLiteral("000001"), cutoff, 2.0f),
         insertStatement(QStringLiteral("000001"), cutoff.addMSecs(1), 3.0f)});
  }
  std::vector<double> remaining() {
    std::vector<double> values;
    for (const ArchiveSample& row : rowsOf(QStringLiteral("000001"))) values.push_back(row.value);
    return values;
  }
};

TEST_F(ArchivePurge, DeletesTheRowsBeforeTheCutOffOfEveryDepth) {
  const QDateTime now(QDate(2012, 2, 29), QTime(13, 14, 15, 16));
  // Each depth starts with an empty table and the clock at the same instant, so every cut-off is
  // taken from the same now.
  for (int depth = 1; depth <= 6; ++depth) {
    run({QStringLiteral("DELETE FROM VALS")});
    m_clock.set(now);
    const QDateTime cutoff = purgeCutoff(now, depth);
    seedAround(cutoff);
    connectArchive(5000, depth);
    m_log.lines.clear();

    m_archive.DBEraseTimer();
    settle();

    EXPECT_EQ(remaining(), (std::vector<double>{2.0, 3.0})) << "depth " << depth;
    EXPECT_EQ(m_log.lines, (QStringList{QStringLiteral("Очистка БД"), QStringLiteral("Очистка БД завершена")}));
  }
  // Depth 6 reaches back one year, and from 29 February 2012 that lands on 28 February 2011, since
  // 2011 has no 29 February.
  EXPECT_EQ(purgeCutoff(now, 6), QDateTime(QDate(2011, 2, 28), QTime(13, 14, 15, 16)));
}

TEST_F(ArchivePurge, DepthZeroDoesNothingAndAnUnknownDepthDeletesNothing) {
  // The rows sit one day after 30 December 1899, long before any cut-off a known depth could give.
  seedAround(QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addDays(1));
  connectArchive(5000, 0);
  m_archive.DBEraseTimer();
  settle();
  EXPECT_EQ(remaining().size(), 3u);
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("Очистка БД")), 0);

  // Depth 9 matches no known depth: no rows are deleted, yet the finished line is logged once and
  // no hint is sent.
  connectArchive(5000, 9);
  m_archive.DBEraseTimer();
  settle();
  EXPECT_EQ(remaining().size(), 3u);
  EXPECT_EQ(m_log.count(QStringLiteral("Очистка БД завершена")), 1);
  EXPECT_TRUE(m_hints.isEmpty());
}

}  // namespace
}  // namespace kvel::test
