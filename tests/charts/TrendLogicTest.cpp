/*
 * Tests the trend logic apart from drawing: which ticked rows get chart slots and colours, how
 * axis ranges, ticks and labels are worked out, how archived values and time stamps become chart
 * points, and how points are cut down per pixel column. The pieces meet in one order: a window
 * from the period list gives the SELECT text, rows from it pass through `trendPoints` to become
 * epoch-time points, `TrendSlotCache` keeps them so a later, overlapping window only adds new
 * points, and `pointsPerColumn` thins them for drawing. Tests that change the process time zone
 * restore it before they end.
 */
#include "archive/FirebirdTime.h"
#include "archive/SqlText.h"
#include "archive/TrendColumns.h"
#include "archive/TrendPoints.h"
#include "archive/TrendQuery.h"
#include "archive/TrendSlotCache.h"
#include "archive/TrendSlots.h"
#include "archive/TrendValue.h"
#include "archive/WallTime.h"
#include "charts/TrendAxes.h"
#include "charts/TrendLook.h"
#include "charts/TrendPeriods.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <time.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace kvel {
namespace {

// Builds a ticked row from a key and a device name, with the same fixed third field on every row;
// the device defaults to "Tank1".
TickedRow row(const char* key, const char* device = "Tank1") {
  return {QString::fromUtf8(key), QString::fromUtf8(device), QStringLiteral("Уровень")};
}

TEST(TrendSlots, ChartedRowsTakeSlotsInListOrderAndOthersTakeNone) {
  // Only three of these six rows are charted: "bad-key", "0001xz" and "000103" get no assignment.
  // The chart index follows the key, not the list position: 000201 gets chart 0, 000009 chart 1
  // and 000102 chart 2. The title is the row's device.
  const SlotPlan plan =
      assignSlots({row("000009|Линия.Tank1.Давление", "Tank1"), row("000103|Линия.Tank2.Расход"), row("bad-key"),
                   row("0001xz|Линия.Tank2.Уровень"), row("000201|Линия.Tank3.Уровень", "Tank3"),
                   row("000102|Линия.Tank2.Температура", "Tank2")});
  ASSERT_EQ(plan.assignments.size(), 3u);
  EXPECT_EQ(plan.assignments[0].archiveId, QStringLiteral("000009"));
  EXPECT_EQ(plan.assignments[0].chart, 1);
  EXPECT_EQ(plan.assignments[0].title, QStringLiteral("Tank1"));
  EXPECT_EQ(plan.assignments[1].archiveId, QStringLiteral("000201"));
  EXPECT_EQ(plan.assignments[1].chart, 0);
  EXPECT_EQ(plan.assignments[1].title, QStringLiteral("Tank3"));
  EXPECT_EQ(plan.assignments[2].chart, 2);
  EXPECT_FALSE(plan.limitReached);
}

TEST(TrendSlots, ThirtyChartedRowsReachTheLimitAndLaterRowsAreNotCharted) {
  for (const int ticked : {29, 30, 31}) {
    std::vector<TickedRow> rows;
    // Each key is two upper-case hex digits of i followed by 0001, e.g. i = 10 gives
    // "0A0001|P.D.L", so every row is distinct and well formed.
    for (int i = 0; i < ticked; ++i)
      rows.push_back(row(
          QStringLiteral("%1%2|P.D.L").arg(i, 2, 16, QLatin1Char('0')).arg(QStringLiteral("0001")).toUpper().toUtf8()));
    // With 29 rows all are charted and the limit is not reached; 30 rows reach it exactly; with 31
    // rows only 30 assignments are made.
    const SlotPlan plan = assignSlots(rows);
    EXPECT_EQ(static_cast<int>(plan.assignments.size()), std::min(ticked, 30)) << ticked;
    EXPECT_EQ(plan.limitReached, ticked >= 30) << ticked;
  }
}

TEST(TrendLook, SlotsCycleThroughNineColours) {
  const struct {
    int slot;
    QColor colour;
  } cases[] = {{0, QColor(255, 0, 0)},   {1, QColor(0, 128, 0)},     {2, QColor(0, 0, 0)},
               {3, QColor(0, 0, 255)},   {4, QColor(255, 0, 255)},   {5, QColor(0, 255, 255)},
               {6, QColor(128, 0, 128)}, {7, QColor(192, 220, 192)}, {8, QColor(166, 202, 240)},
               {9, QColor(255, 0, 0)},   {29, QColor(0, 0, 0)}};
  // Colours repeat every nine slots: slot 9 is red like slot 0, and slot 29 (29 mod 9 = 2) is
  // black like slot 2.
  for (const auto& c : cases) EXPECT_EQ(trendSeriesColor(c.slot), c.colour) << c.slot;
}

TEST(TrendLook, AxisLabelsGroupThousandsAndDropTrailingZeros) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{1234.5, 2, "1,234.5"},           {0.0, 2, "0"},     {-0.2, 2, "-0.2"},
               {1234567.891, 2, "1,234,567.89"}, {100.0, 2, "100"}, {-1234.0, 2, "-1,234"},
               {0.12345, 4, "0.1235"},           {-0.001, 2, "0"},  {999.999, 2, "1,000"}};
  // Values are rounded to the given decimals before trailing zeros are dropped: -0.001 at two
  // decimals shows as "0" with no sign, and 999.999 rounds up to "1,000".
  for (const auto& c : cases) EXPECT_EQ(trendAxisLabel(c.value, c.decimals), QString::fromUtf8(c.text)) << c.value;
  // The group and decimal separators can be passed in; here a no-break space groups thousands and
  // a comma marks the fraction.
  EXPECT_EQ(trendAxisLabel(1234.5, 2, QChar(0xA0), QLatin1Char(',')), QString::fromUtf8("1\u00A0234,5"));
}

TEST(TrendValue, CutsTowardZeroToFourDecimalsInSinglePrecision) {
  const struct {
    double archived;
    float shown;
  } cases[] = {{25.56789, 25.5678f},          {-1.23456, -1.2345f}, {0.0, 0.0f}, {2.0, 2.0f},
               {214748.34375, 214748.34375f},  // the largest value whose count fits 32 bits
               {300000.123, 300000.125f},      // counted in 64 bits, not clipped
               {-300000.123, -300000.125f},   {1e20, 1e20f}};
  // Cutting goes toward zero, not down: -1.23456 becomes -1.2345, not -1.2346. The result is a
  // float, so 300000.123 comes out as the nearest float, 300000.125.
  for (const auto& c : cases) {
    const std::optional<float> shown = displayedValue(c.archived);
    ASSERT_TRUE(shown) << c.archived;
    EXPECT_EQ(*shown, c.shown) << c.archived;
  }
  // These give no value at all: 9999999.0 (which `trendPoints` also skips), NaN, infinity and a
  // number too large for a float.
  for (const double undrawable : {9999999.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
    EXPECT_FALSE(displayedValue(undrawable)) << undrawable;
}

TEST(TrendAxes, ValueAxisStartsAtZeroOrBelowWithATenthAsMargin) {
  const struct {
    double lo, hi;
    ValueRange range;
  } cases[] = {{0.5, 2.0, {-0.2, 2.2}},
               {-3.0, -1.0, {-3.2, -0.8}},
               {5.0, 5.0, {-0.5, 5.5}},
               {0.0, 0.0, {-1.0, 1.0}},
               {-5.0, -5.0, {-6.0, -4.0}}};
  // The low end is taken as at most zero and the margin is a tenth of the span: 0.5..2.0 becomes
  // 0..2.0, span 2.0, margin 0.2, so -0.2..2.2. For -3..-1 the top is not lifted to zero. A zero
  // span falls back to a margin of half the value (5..5 gives -0.5..5.5), or to ±1 when that is
  // zero too.
  for (const auto& c : cases) {
    const ValueRange r = valueAxisRange(c.lo, c.hi);
    EXPECT_NEAR(r.min, c.range.min, 1e-12) << c.lo << ".." << c.hi;
    EXPECT_NEAR(r.max, c.range.max, 1e-12) << c.lo << ".." << c.hi;
  }
}

TEST(TrendAxes, TimeAxisTakesTheEarlierEndFirstAndNeverCollapses) {
  const QDateTime a(QDate(2011, 3, 29), QTime(8, 0));
  const QDateTime b = a.addSecs(900);
  // The ends may come in either order. Equal ends are widened by one second each way so the axis
  // has some length.
  EXPECT_EQ(timeAxisRange(b, a), std::pair(a, b));
  EXPECT_EQ(timeAxisRange(a, a), std::pair(a.addSecs(-1), a.addSecs(1)));
}

TEST(TrendAxes, TicksFallOnRoundStepsNoFinerThanTheLabelsShow) {
  // With at most six ticks on -0.2..2.2 the step is 0.5, and ticks fall only on multiples of it
  // inside the range.
  EXPECT_EQ(valueAxisTicks(-0.2, 2.2, 6, 2), (std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0}));
  // Ten ticks would allow a step finer than 0.01, but two decimals could not tell such ticks
  // apart, so the step stays 0.01.
  EXPECT_EQ(valueAxisTicks(0.0, 0.02, 10, 2), (std::vector<double>{0.0, 0.01, 0.02}));
  EXPECT_EQ(valueAxisTicks(0.0, 0.002, 10, 4), (std::vector<double>{0.0, 0.001, 0.002}));
  // A range of zero length gives no ticks.
  EXPECT_TRUE(valueAxisTicks(1.0, 1.0, 5, 2).empty());
}

TEST(TrendPeriods, ListIndexGivesTheLiveWindow) {
  const int minutes[] = {-15, -30, -60, -120, -240, -480, -720, -1440};
  for (int i = 0; i < kTrendPeriodCount; ++i) EXPECT_EQ(chartWindowMinutes(i), minutes[i]);
  EXPECT_EQ(trendPeriodTexts().size(), kTrendPeriodCount);
  EXPECT_EQ(trendPeriodTexts().first(), QStringLiteral("15 минут"));
  // Indexes outside 0..7 fall back to the first period, 15 minutes.
  for (const int outside : {-1, 8, 1000}) {
    EXPECT_EQ(validTrendPeriod(outside), 0);
    EXPECT_EQ(chartWindowMinutes(outside), -15);
  }
}

TEST(TrendQuery, SelectTextHasBothBoundsExclusiveWithMillisecondsOfThreeDigits) {
  const QDateTime end(QDate(2011, 3, 29), QTime(8, 7, 6, 45));
  // The window starts 15 minutes before the end. Date and time fields carry no zero padding, but
  // milliseconds always have three digits, so 45 ms is written 045.
  EXPECT_EQ(trendSelectText(FormatDbTime(windowStart(end, -15)), FormatDbTime(end), QStringLiteral("000209")),
            QStringLiteral("SELECT DT, V FROM VALS WHERE DT > '2011.3.29 7:52:6.045' AND DT < '2011.3.29 8:7:6.045' "
                           "AND ID = '000209';"));
}

TEST(TrendSlotCache, ExtendsOnlyAWindowThatStillOverlapsTheHeldOne) {
  TrendSlotCache held;
  const QDateTime t(QDate(2011, 3, 29), QTime(8, 0));
  const QString id = QStringLiteral("000001");
  const QString file = QStringLiteral("data.fdb");
  EXPECT_FALSE(held.canExtend(id, file, t, t.addSecs(10)));
  held.hold(id, file, t.addSecs(-900), t, {});
  EXPECT_TRUE(held.canExtend(id, file, t.addSecs(-890), t.addSecs(10)));
  EXPECT_TRUE(held.canExtend(id, file, t.addSecs(-900), t));
  EXPECT_FALSE(held.canExtend(QStringLiteral("000002"), file, t.addSecs(-890), t.addSecs(10)));
  EXPECT_FALSE(held.canExtend(id, QStringLiteral("other.fdb"), t.addSecs(-890), t.addSecs(10)));
  // A window longer than the held one cannot be served by extending it, even though it overlaps.
  EXPECT_FALSE(held.canExtend(id, file, t.addSecs(-1800), t.addSecs(10)));  // a longer window
  EXPECT_FALSE(held.canExtend(id, file, t, t.addSecs(900)));                // nothing overlaps
  EXPECT_FALSE(held.canExtend(id, file, t.addSecs(-890), t.addSecs(-10)));  // back in time
  held.clear();
  EXPECT_FALSE(held.canExtend(id, file, t.addSecs(-890), t.addSecs(10)));
  // A held window of zero length overlaps nothing, so it cannot be extended either.
  held.hold(id, file, t, t, {});
  EXPECT_FALSE(held.canExtend(id, file, t, t.addSecs(10)));
}

TEST(TrendSlotCache, ExtendingDropsPointsAtOrBeforeTheNewStartAndAddsTheNewOnes) {
  TrendSlotCache held;
  const QDateTime t(QDate(2011, 3, 29), QTime(8, 0));
  const auto x = [&](int seconds) { return static_cast<double>(t.addSecs(seconds).toMSecsSinceEpoch()); };
  held.hold(QStringLiteral("000001"), QString(), t.addSecs(-100), t, {{x(-90), 1}, {x(-50), 2}, {x(-10), 3}});
  // With the new start at -50 s, the points at -90 s and at exactly -50 s are dropped and the one
  // at -10 s is kept ahead of the new points.
  const QList<QPointF> points = held.extend(t.addSecs(-50), t.addSecs(10), {{x(0), 4}, {x(5), 5}});
  EXPECT_EQ(points, (QList<QPointF>{{x(-10), 3}, {x(0), 4}, {x(5), 5}}));
  EXPECT_EQ(held.heldEnd(), t.addSecs(10));
}

TEST(TrendPoints, SkipsNoValueCutsValuesAndOrdersByTime) {
  const QDateTime t0(QDate(2011, 3, 29), QTime(8, 0, 0, 5));
  // The rows are out of time order, and the middle one holds the no-value number 9999999.0.
  const std::vector<TrendRow> rows{
      {wallMsecsOf(t0.addSecs(10)), 25.56789}, {wallMsecsOf(t0), 1.0}, {wallMsecsOf(t0.addSecs(5)), 9999999.0}};
  const QList<QPointF> points = trendPoints(rows);
  ASSERT_EQ(points.size(), 2);
  EXPECT_EQ(points[0], QPointF(static_cast<double>(t0.toMSecsSinceEpoch()), 1.0));
  EXPECT_EQ(points[1].x(), static_cast<double>(t0.addSecs(10).toMSecsSinceEpoch()));
  EXPECT_EQ(points[1].y(), static_cast<double>(25.5678f));
  // Wall milliseconds turn back into the same local time, before 1970 as well.
  EXPECT_EQ(localTimeOfWallMsecs(wallMsecsOf(t0)), t0);
  EXPECT_EQ(localTimeOfWallMsecs(wallMsecsOf(QDateTime(QDate(1960, 1, 1), QTime(1, 2, 3, 4)))),
            QDateTime(QDate(1960, 1, 1), QTime(1, 2, 3, 4)));
}

// Rows become epoch times with one time-zone look-up an hour: the same as one a row, across
// both clock changes of a zone that has them, and again for a further run over the same hours
// (the next item of a read), whose look-ups are kept from the first.
TEST(WallToEpoch, AgreesWithALookUpPerRowAcrossClockChanges) {
  // The test sets the process-wide TZ variable, so the old value is saved here and restored at the
  // end; `tzset` makes the C library read TZ again.
  const QByteArray savedZone = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  ::tzset();
  // One converter is kept over all three days, so its look-ups from earlier days are still held
  // when it is used again; a fresh converter is made for each day.
  WallToEpoch keptAcrossDays;
  for (const QDate day : {QDate(2021, 3, 28), QDate(2021, 10, 31), QDate(1969, 12, 31)}) {
    WallToEpoch toEpoch;
    const std::int64_t first = wallMsecsOf(QDateTime(day, QTime(0, 0)));
    // Two uneven steps walk the same day twice, so the second pass runs over hours the first pass
    // already looked up.
    for (const std::int64_t step : {7 * 60000 + 13, 11 * 60000 + 7})
      for (std::int64_t wall = first; wall < first + 86400000; wall += step) {
        const std::int64_t expected = localTimeOfWallMsecs(wall).toMSecsSinceEpoch();
        ASSERT_EQ(toEpoch(wall), expected) << day.toString(Qt::ISODate).toStdString();
        ASSERT_EQ(keptAcrossDays(wall), expected) << day.toString(Qt::ISODate).toStdString();
      }
  }
  if (savedZone.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", savedZone);
  ::tzset();
}

// The charts take DT as wall milliseconds straight from the time stamp: the same as through a
// QDateTime, before 1970 too, with fractions below a millisecond dropped.
TEST(TrendQuery, TimeStampsBecomeWallMillisecondsAsThroughADateTime) {
  for (const QDateTime& at :
       {QDateTime(QDate(2011, 3, 29), QTime(8, 7, 6, 45)), QDateTime(QDate(1970, 1, 1), QTime(0, 0)),
        QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999)), QDateTime(QDate(1858, 11, 17), QTime(0, 0, 0, 1)),
        QDateTime(QDate(1800, 1, 1), QTime(12, 0)), QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8))}) {
    ISC_TIMESTAMP stamp = toIscTimestamp(wallMsecsOf(at));
    // Time stamps count tenths of a millisecond. Adding seven tenths checks that the fraction is
    // dropped, since rounding would add a millisecond.
    stamp.timestamp_time += 7;  // seven tenths of a millisecond
    EXPECT_EQ(wallMsecsOfIscTimestamp(stamp), wallMsecsOf(at)) << at.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(wallMsecsOfIscTimestamp(stamp), wallMsecsOf(fromIscTimestamp(stamp)));
  }
}

TEST(TrendColumns, EachColumnKeepsItsFirstLowestHighestAndLastPointOnceInTimeOrder) {
  struct Case {
    const char* what;
    QList<QPointF> points;
    int columns;
    QList<QPointF> kept;
  };
  const std::vector<Case> cases{
      {"nothing", {}, 4, {}},
      {"highest before lowest", {{1, 5}, {2, 9}, {3, 7}, {4, 1}, {5, 4}, {6, 6}}, 1, {{1, 5}, {2, 9}, {4, 1}, {6, 6}}},
      {"first is lowest, last is highest", {{1, 0}, {2, 3}, {3, 2}, {4, 8}}, 1, {{1, 0}, {4, 8}}},
      {"the earliest of equal lowest", {{1, 5}, {2, 1}, {3, 1}, {4, 5}, {5, 3}}, 1, {{1, 5}, {2, 1}, {5, 3}}},
      {"columns apart",
       {{1, 1}, {2, 3}, {3, 2}, {6, 0}, {7, 9}, {8, 4}, {9, 5}},
       2,
       {{1, 1}, {2, 3}, {3, 2}, {6, 0}, {7, 9}, {9, 5}}},
      {"ends of the range left out", {{0, 50}, {1, 1}, {9.5, 2}, {10, -50}}, 5, {{1, 1}, {9.5, 2}}},
  };
  // The points come from the range 0..10 split into equal columns. In "columns apart" the columns
  // are 5 wide: the first keeps (1,1) as both first and lowest, and the second drops (8,4), which
  // is neither first, last, lowest nor highest. Points exactly at 0 or 10 fall outside the range.
  for (const Case& c : cases) EXPECT_EQ(pointsPerColumn(c.points, 0, 10, c.columns), c.kept) << c.what;
}

// Whatever the rows, each column drawn from the kept points reaches as high and as low and
// starts and ends where the one drawn from every point does.
TEST(TrendColumns, KeptPointsSpanEachColumnAsAllPointsDo) {
  // A fixed seed makes the random rows the same on every run.
  std::mt19937 random(17);
  std::uniform_real_distribution<double> value(-100, 100);
  QList<QPointF> points;
  // Rounding the values to whole numbers makes equal highs and lows common within a column.
  for (int i = 0; i < 20000; ++i) points.append({i * 0.37, std::round(value(random))});
  const double to = points.back().x() + 1;
  constexpr int kColumns = 333;
  const QList<QPointF> kept = pointsPerColumn(points, -1, to, kColumns);
  // Each column keeps at most its first, lowest, highest and last point.
  EXPECT_LE(kept.size(), 4 * kColumns);
  // Matches the column split used above: the range starts at -1, so the column width is (to + 1) /
  // kColumns.
  const auto columnOf = [&](const QPointF& p) { return static_cast<int>((p.x() + 1) / ((to + 1) / kColumns)); };
  const auto spans = [&](const QList<QPointF>& of) {
    // This relies on the points being in time order, so the first point seen in a column starts
    // its entry and the last one seen overwrites the final slot.
    std::map<int, std::array<double, 4>> span;  // first, lowest, highest, last
    for (const QPointF& p : of) {
      auto [at, added] = span.try_emplace(columnOf(p), std::array<double, 4>{p.y(), p.y(), p.y(), p.y()});
      at->second[1] = std::min(at->second[1], p.y());
      at->second[2] = std::max(at->second[2], p.y());
      at->second[3] = p.y();
    }
    return span;
  };
  // Equal maps mean the same columns hold points and each has the same first, lowest, highest and
  // last value.
  EXPECT_EQ(spans(kept), spans(points));
  EXPECT_TRUE(
      std::is_sorted(kept.begin(), kept.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
}

}  // namespace
}  // namespace kvel
