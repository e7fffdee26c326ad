/*
 * Checks what ArchiveWriter stores in VALS and how the archive's own chart reads get it back. Each
 * test watches device parameters through the fixture and connects. It then either forces periodic
 * cycles with DBWriteTimer() or brackets writeValue() calls with beginResponse() and endResponse()
 * for immediate writing. After settle() it reads rows back with rowsOf() and rowCount(). The last
 * two tests read through ArchiveTrendQuery: single selects, and readItems and readItem compared
 * with the base TrendQuery::readItem over VALS by chart points and by points per plot column.
 */
#include "tests/archive/ArchiveFixture.h"

#include "archive/ArchiveTrendQuery.h"
#include "archive/TrendColumns.h"
#include "archive/TrendPoints.h"
#include "tests/support/QtPrinters.h"

#include <limits>

namespace kvel::test {
namespace {

using ArchiveWriting = ArchiveFixture;

TEST_F(ArchiveWriting, CycleWritesEveryWatchedParameterWithOneTimeStamp) {
  watch(0, {1});
  Device& device = watch(1, {1, 2, 9});
  device.values[1] = 25.5f;
  device.values[2] = -3.25f;  // code 9 never received: NoValue
  connectArchive();
  ASSERT_TRUE(m_archive.dbConnected());

  m_archive.DBWriteTimer();
  const QDateTime cycle = m_clock.now();
  m_clock.advance(700);  // the snapshot's time is the tick's, whenever the writer gets to it
  settle();

  const struct {
    const char* id;
    double value;
  } expected[] = {{"010001", 25.5}, {"010002", -3.25}, {"010009", 9999999.0}, {"000001", 9999999.0}};
  for (const auto& row : expected) {
    const std::vector<ArchiveSample> rows = rowsOf(QString::fromLatin1(row.id));
    ASSERT_EQ(rows.size(), 1u) << row.id;
    // All four rows carry the tick's time taken before the clock moved on.
    EXPECT_EQ(rows[0].time, cycle) << row.id;
    EXPECT_EQ(rows[0].value, row.value) << row.id;
  }
  EXPECT_EQ(rowCount(), 4);
  // One line for the cycle's statements, with their count.
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("INSERT в БД")), 1);
  // The log line gives the row count: four rows here.
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("INSERT в БД: строк 4, ")), 1);
  EXPECT_TRUE(m_hints.isEmpty());
}

TEST_F(ArchiveWriting, ValuesWithoutALiteralAreArchivedAsNoValue) {
  Device& device = watch(0, {0, 1, 2});
  // Infinity and NaN have no SQL literal, so they are stored as 9999999.0 and the connection stays
  // up.
  device.values[0] = std::numeric_limits<float>::infinity();
  device.values[1] = std::numeric_limits<float>::quiet_NaN();
  device.values[2] = 1.5f;
  connectArchive();

  m_archive.DBWriteTimer();
  settle();

  EXPECT_EQ(rowsOf(QStringLiteral("000000")).at(0).value, 9999999.0);
  EXPECT_EQ(rowsOf(QStringLiteral("000001")).at(0).value, 9999999.0);
  EXPECT_EQ(rowsOf(QStringLiteral("000002")).at(0).value, 1.5);
  EXPECT_TRUE(m_archive.dbConnected());
}

TEST_F(ArchiveWriting, EachCycleHasItsOwnTimeStampAndALargeCycleIsComplete) {
  for (int point = 0; point < 2; ++point)
    for (int device = 0; device < 5; ++device)
      watch(point,
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27});
  connectArchive();
  m_log.on = false;
  m_archive.DBWriteTimer();
  m_clock.advance(5000);
  m_archive.DBWriteTimer();
  settle();

  // 2 points * 5 devices * 28 codes = 280 rows a cycle, times two cycles = 560.
  EXPECT_EQ(rowCount(), 2 * 2 * 5 * 28);  // full blocks and a shorter last one
  const std::vector<ArchiveSample> rows = rowsOf(QStringLiteral("01041B"));
  ASSERT_EQ(rows.size(), 2u);
  // The two cycles' rows of one id are exactly the 5000 ms clock step apart.
  EXPECT_EQ(rows[0].time.msecsTo(rows[1].time), 5000);
  EXPECT_TRUE(m_log.lines.isEmpty());
}

TEST_F(ArchiveWriting, ImmediateWritingIsOneTransactionPerResponseWithAMillisecondPerRow) {
  watch(0, {1});
  connectArchive(0);
  const QDateTime start = m_clock.now();

  m_archive.beginResponse();
  m_archive.writeValue(0, 0, 1, 1.25f);
  // Each writeValue takes the clock's time, so the rows fall at start, start + 1 and start + 2 ms.
  m_clock.advance(1);
  m_archive.writeValue(0, 0, 7, 2.5f);  // not watched: written all the same
  m_clock.advance(1);
  m_archive.writeValue(0, 0, 1, 3.75f);
  settle();
  // Nothing may be committed before endResponse().
  EXPECT_EQ(rowCount(), 0) << "rows are visible before the response ends";
  m_archive.endResponse();
  settle();

  const std::vector<ArchiveSample> code1 = rowsOf(QStringLiteral("000001"));
  ASSERT_EQ(code1.size(), 2u);
  EXPECT_EQ(code1[0].time, start);
  EXPECT_EQ(code1[0].value, 1.25);
  EXPECT_EQ(code1[1].time, start.addMSecs(2));
  EXPECT_EQ(code1[1].value, 3.75);
  const std::vector<ArchiveSample> code7 = rowsOf(QStringLiteral("000007"));
  ASSERT_EQ(code7.size(), 1u);
  EXPECT_EQ(code7[0].time, start.addMSecs(1));
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("INSERT в БД")), 1);
  EXPECT_EQ(m_log.countStartingWith(QStringLiteral("INSERT в БД: строк 3, ")), 1);
}

TEST_F(ArchiveWriting, ImmediateWritingIsOffWithAPeriod) {
  watch(0, {1});
  // With a 5000 ms period, the writeValue below is ignored: nothing is stored or queued.
  connectArchive(5000);
  m_archive.beginResponse();
  m_archive.writeValue(0, 0, 1, 1.25f);
  m_archive.endResponse();
  settle();
  EXPECT_EQ(rowCount(), 0);
  EXPECT_EQ(m_archive.waitingRows(), 0);
  EXPECT_TRUE(m_log.lines.isEmpty());
}

// The archive's own reads give back the time and the double the writer stored.
TEST_F(ArchiveWriting, ChartReadsGetTimeAndValueOverTheirOwnAttachment) {
  Device& device = watch(0, {1});
  device.values[1] = 0.1f;
  ArchiveTrendQuery query(m_archive);
  std::vector<TrendRow> rows;
  EXPECT_FALSE(query.select(m_archive.settings(), QStringLiteral("SELECT * FROM VALS;"), rows))
      << "no reading before the archive is open";
  connectArchive();
  m_archive.DBWriteTimer();
  settle();

  ASSERT_TRUE(query.select(m_archive.settings(),
                           QStringLiteral("SELECT * FROM VALS WHERE DT > '2011.3.29 8:0:0.000' AND "
                                          "DT < '2011.3.29 9:0:0.000' AND ID = '000001';"),
                           rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].wallMsecs, wallMsecsOf(m_clock.now()));
  // 0.1f is 0.100000001490116119... as a double; the stored value is that number rounded to 15
  // significant digits.
  EXPECT_EQ(rows[0].value, 0.100000001490116);

  EXPECT_FALSE(query.select(m_archive.settings(), QStringLiteral("SELECT * FROM NO_SUCH_TABLE;"), rows));
  // A failed select leaves rows empty rather than keeping the last result.
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(m_archive.dbConnected()) << "a failed chart query leaves the writing alone";
  EXPECT_TRUE(query.select(m_archive.settings(), QStringLiteral("SELECT * FROM VALS;"), rows));
  EXPECT_EQ(rows.size(), 1u);
}

// The charts read an item from its blocks and from VALS where the blocks do not hold it yet:
// the points each column keeps are those the VALS query gives, for every plot width.
TEST_F(ArchiveWriting, ChartPointsFromTheStoreByItemAreThoseOfTheValsQuery) {
  Device& device = watch(0, {1, 2, 9});
  connectArchive();
  const QDateTime start = m_clock.now();
  for (int cycle = 0; cycle < 400; ++cycle) {
    // The values vary across cycles, and every ninth cycle code 2 has NoValue.
    device.values[1] = static_cast<float>((cycle * 37) % 101) / 4.0f;
    device.values[2] = cycle % 9 == 0 ? NoValue : static_cast<float>(cycle % 13);
    m_archive.DBWriteTimer();
    // The 5123 ms step after cycle 200 puts the later times off the 5 s grid.
    m_clock.advance(cycle == 200 ? 5123 : 5000);
  }
  settle();
  ArchiveTrendQuery query(m_archive);
  const struct {
    qint64 fromMs;
    qint64 toMs;
    bool fromIncluded;
  } windows[] = {{-1, 2001000, false}, {5000, 1000000, true}, {1000000, 1010000, false}, {1500000, 2000000, true}};
  std::vector<TrendItemRange> ranges;
  for (const QString& id : {QStringLiteral("000001"), QStringLiteral("000002")})
    for (const auto& window : windows)
      ranges.push_back({id, wallMsecsOf(start) + window.fromMs, window.fromIncluded, wallMsecsOf(start) + window.toMs});
  // Every range at once too, as a chart reads its series: rows of two items over the same
  // ranges, an item never written and an item charted twice.
  std::vector<TrendItemRange> together = ranges;
  // An item never written must come back empty.
  together.push_back({QStringLiteral("000077"), ranges.front().fromWallMs, false, ranges.front().toWallMs});
  // The first range again must give the same points as the first time.
  together.push_back(ranges.front());
  std::vector<std::vector<TrendRow>> readTogether;
  ASSERT_TRUE(query.readItems(m_archive.settings(), together, readTogether));
  ASSERT_EQ(readTogether.size(), together.size());
  EXPECT_TRUE(readTogether[ranges.size()].empty());
  EXPECT_EQ(trendPoints(readTogether.back()), trendPoints(readTogether.front()));
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const TrendItemRange& range = ranges[i];
    std::vector<TrendRow> fromStore;
    std::vector<TrendRow> fromVals;
    ASSERT_TRUE(query.readItem(m_archive.settings(), range, fromStore));
    // The qualified call skips ArchiveTrendQuery's override and reads VALS directly.
    ASSERT_TRUE(query.TrendQuery::readItem(m_archive.settings(), range, fromVals));
    ASSERT_FALSE(fromVals.empty());
    const QList<QPointF> storePoints = trendPoints(fromStore);
    const QList<QPointF> valsPoints = trendPoints(fromVals);
    const std::string what = range.archiveId.toStdString() + " from " + std::to_string(range.fromWallMs);
    EXPECT_EQ(storePoints, valsPoints) << what;
    EXPECT_EQ(trendPoints(readTogether[i]), valsPoints) << what << ", read together";
    const double from = static_cast<double>(localTimeOfWallMsecs(range.fromWallMs).toMSecsSinceEpoch());
    const double to = static_cast<double>(localTimeOfWallMsecs(range.toWallMs).toMSecsSinceEpoch());
    // Matches how many points each column keeps for one, seven and 640 columns over the range.
    for (const int columns : {1, 7, 640})
      EXPECT_EQ(pointsPerColumn(storePoints, from, to, columns), pointsPerColumn(valsPoints, from, to, columns));
  }
}

}  // namespace
}  // namespace kvel::test
