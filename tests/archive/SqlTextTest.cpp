/*
 * Checks the pieces the archive's SQL text is made from: time stamps written without leading zeros
 * but always with three millisecond digits, the INSERT and DELETE statements built around such
 * stamps, and the purge cutoff that each archive depth gives from a given moment.
 */
#include "archive/ArchiveDepth.h"
#include "archive/SqlText.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace kvel {
namespace {

// Builds a local time from its parts, so each expectation can be read straight against the text it
// should produce.
QDateTime at(int year, int month, int day, int hour, int minute, int second, int ms) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

TEST(FormatDbTime, NoLeadingZerosButThreeMillisecondDigits) {
  // 45 ms is written as 045, so the fraction is always three digits while the date and time fields
  // drop their leading zeros.
  EXPECT_EQ(FormatDbTime(at(2011, 3, 29, 8, 7, 6, 45)), QStringLiteral("2011.3.29 8:7:6.045"));
  EXPECT_EQ(FormatDbTime(at(2011, 3, 29, 8, 7, 6, 5)), QStringLiteral("2011.3.29 8:7:6.005"));
  EXPECT_EQ(FormatDbTime(at(2011, 3, 29, 8, 7, 6, 50)), QStringLiteral("2011.3.29 8:7:6.050"));
  EXPECT_EQ(FormatDbTime(at(2011, 3, 29, 8, 7, 6, 500)), QStringLiteral("2011.3.29 8:7:6.500"));
  EXPECT_EQ(FormatDbTime(at(2024, 12, 31, 23, 59, 59, 999)), QStringLiteral("2024.12.31 23:59:59.999"));
  EXPECT_EQ(FormatDbTime(at(2012, 1, 1, 0, 0, 0, 0)), QStringLiteral("2012.1.1 0:0:0.000"));
}

TEST(StatementText, InsertAndDelete) {
  EXPECT_EQ(insertStatement(QStringLiteral("000209"), at(2011, 3, 29, 8, 7, 6, 45), 25.5f),
            QStringLiteral("INSERT INTO VALS VALUES ('000209', '2011.3.29 8:7:6.045', 25.5);"));
  EXPECT_EQ(deleteStatement(at(2011, 2, 28, 8, 7, 6, 45)),
            QStringLiteral("DELETE FROM VALS WHERE DT < '2011.2.28 8:7:6.045';"));
}

TEST(PurgeCutoff, EveryDepth) {
  const QDateTime leapDay = at(2012, 2, 29, 13, 14, 15, 16);
  struct Case {
    int depth;
    QDateTime cutoff;
  };
  // The base moment is 29 February of a leap year. Depth 6 goes back to 2011, which has no such
  // day, and lands on 28 February. Depth 7 and the out-of-range -1 both fall back to 30 December
  // 1899 at midnight, with the time of day cleared.
  const Case cases[] = {
      {1, at(2012, 2, 28, 13, 14, 15, 16)}, {2, at(2012, 2, 22, 13, 14, 15, 16)},
      {3, at(2012, 1, 29, 13, 14, 15, 16)}, {4, at(2011, 11, 28, 13, 14, 15, 16)},
      {5, at(2011, 8, 30, 13, 14, 15, 16)}, {6, at(2011, 2, 28, 13, 14, 15, 16)},  // no 29 February in 2011
      {7, at(1899, 12, 30, 0, 0, 0, 0)},    {-1, at(1899, 12, 30, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(purgeCutoff(leapDay, c.depth), c.cutoff) << "depth " << c.depth;
  // From 1 March 2013 at depth 6 the cutoff is 1 March 2012, not the leap day: the day of the
  // month is kept whenever it exists.
  EXPECT_EQ(purgeCutoff(at(2013, 3, 1, 0, 0, 0, 1), 6), at(2012, 3, 1, 0, 0, 0, 1));
  // Seven texts, the same count the options form's depth combo shows.
  EXPECT_EQ(archiveDepthTexts().size(), 7);
}

}  // namespace
}  // namespace kvel
