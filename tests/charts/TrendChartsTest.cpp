/*
 * Tests the trend chart panel from start to finish on a real archive file. TrendCharts places
 * ticked rows as series in slots across three charts, reads their points through a TrendQuery off
 * the main thread, and draws them on TrendChartArea, with time taken from the fixture's
 * hand-driven clock. RecordingQuery sits between the panel and the archive's read side: it logs
 * every SQL text and archive file it is given, and it can hold reads so a test can act while a
 * read is in flight. The tests cover colours and slots, the axes, live ticks against the archive
 * view, reads that overtake one another, a refused second attachment, the wait cursor, and the
 * legend and layout.
 */
#include "archive/ArchiveCreation.h"
#include "archive/ArchiveTrendQuery.h"
#include "archive/SqlText.h"
#include "charts/TrendChartArea.h"
#include "charts/TrendChartView.h"
#include "charts/TrendCharts.h"
#include "charts/TrendLegend.h"
#include "charts/TrendLook.h"
#include "charts/TrendToolBar.h"
#include "charts/TrendValueAxis.h"
#include "core/Timer.h"
#include "tests/archive/ArchiveFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"

#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QGuiApplication>
#include <QLineSeries>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace kvel::test {
namespace {

// The archive's read side, with the texts it was given and the archives they went to, over
// both of the reader's attachments. While held, a read waits in it until let go.
class RecordingQuery final : public TrendQuery {
 public:
  // Wraps the first attachment by reference. The shared Record lets every wrapper that another()
  // makes log into the same lists and obey the same hold.
  explicit RecordingQuery(TrendQuery& archive) : m_archive(archive), m_record(std::make_shared<Record>()) {}
  bool connected() const override { return m_archive.connected(); }
  ArchiveSettings settings() const override { return m_archive.settings(); }
  // Logs the text and file, counts itself as waiting and wakes waitForHeldRead, then blocks while
  // the hold is on. Only a wrapper that owns its attachment fails under refuseSecond, and it does
  // so after the hold, so it still counts as a waiting read first.
  bool select(const ArchiveSettings& archive, const QString& sql, std::vector<TrendRow>& rows) override {
    {
      std::unique_lock lock(m_record->mutex);
      m_record->texts.append(sql);
      m_record->files.append(archive.dbFileName);
      ++m_record->waiting;
      m_record->changed.notify_all();
      m_record->changed.wait(lock, [this] { return !m_record->held; });
      --m_record->waiting;
      if (m_owned && m_record->secondRefused) {
        rows.clear();
        return false;
      }
    }
    return m_archive.select(archive, sql, rows);
  }
  std::unique_ptr<TrendQuery> another() const override {
    // Wraps the archive's second attachment in a recorder that shares this Record. When there is
    // no second attachment, this also returns nullptr.
    std::unique_ptr<TrendQuery> second = m_archive.another();
    if (!second) return nullptr;
    return std::unique_ptr<TrendQuery>(new RecordingQuery(std::move(second), m_record));
  }

  QStringList texts() const {
    const std::lock_guard lock(m_record->mutex);
    return m_record->texts;
  }
  QStringList files() const {
    const std::lock_guard lock(m_record->mutex);
    return m_record->files;
  }
  void hold() {
    const std::lock_guard lock(m_record->mutex);
    m_record->held = true;
  }
  // As an archive server that allows no further attachment: the second read side fails.
  void refuseSecond() {
    const std::lock_guard lock(m_record->mutex);
    m_record->secondRefused = true;
  }
  void letGo() {
    const std::lock_guard lock(m_record->mutex);
    m_record->held = false;
    m_record->changed.notify_all();
  }
  // Waits until `reads` reads wait here.
  bool waitForHeldRead(int reads = 1) {
    // Gives up after 30 s and returns false, so a read that never arrives fails the test instead
    // of hanging it.
    std::unique_lock lock(m_record->mutex);
    return m_record->changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_record->waiting >= reads; });
  }

 private:
  // One Record is shared by the first attachment and every wrapper made from it. The mutex guards
  // every field, and changed is notified on each newly waiting read and on letGo.
  struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    QStringList texts;
    QStringList files;
    bool held = false;
    bool secondRefused = false;
    int waiting = 0;
  };

  // m_owned is declared before m_archive, so it is already set when m_archive binds to the
  // attachment it owns.
  RecordingQuery(std::unique_ptr<TrendQuery> owned, std::shared_ptr<Record> record)
      : m_owned(std::move(owned)), m_archive(*m_owned), m_record(std::move(record)) {}

  std::unique_ptr<TrendQuery> m_owned;  // the second attachment's
  TrendQuery& m_archive;
  std::shared_ptr<Record> m_record;
};

// The chart panel on a real archive file, with time from a hand-driven clock.
class TrendChartsTest : public ArchiveFixture {
 protected:
  TrendChartsTest() {
    // Gives the three charts room to lay out, then starts from graph period 0.
    m_area.resize(600, 600);
    m_charts.applyGraphPeriod(0);
  }

  // Two upper-case hex digits: device 29 gives 1D, so the ID of slot 29 reads 001D09.
  static QString hex2(int n) { return QStringLiteral("%1").arg(n, 2, 16, QLatin1Char('0')).toUpper(); }
  // The key is a six-character archive ID (00, the device in hex, then 01 for level, 09 for
  // pressure or 02 for temperature), a |, and a dotted name. The device name and the quantity
  // follow as the row's other two fields; they become the series name and the chart title.
  static TickedRow level(int device, const char* name) {
    const QString deviceName = QString::fromUtf8(name);
    return {QStringLiteral("00") + hex2(device) + QStringLiteral("01|Линия.") + deviceName + QStringLiteral(".Уровень"),
            deviceName, QStringLiteral("Уровень")};
  }
  static TickedRow pressure(int device) {
    return {QStringLiteral("00") + hex2(device) + QStringLiteral("09|Линия.D.Давление"), QStringLiteral("D"),
            QStringLiteral("Давление")};
  }
  static TickedRow temperature(int device, const QString& deviceName) {
    return {
        QStringLiteral("00") + hex2(device) + QStringLiteral("02|Линия.") + deviceName + QStringLiteral(".Температура"),
        deviceName, QStringLiteral("Температура")};
  }
  // Ten series on each chart, with titles of different lengths.
  static std::vector<TickedRow> tenOnEachChart() {
    std::vector<TickedRow> rows;
    for (int d = 0; d < 10; ++d) {
      rows.push_back(level(d, "A"));
      rows.push_back(pressure(d));
      rows.push_back(temperature(d, QStringLiteral("Датчик температуры %1").arg(d)));
    }
    return rows;
  }
  // Sends a wheel event to the viewport's centre. The given value becomes the vertical angle
  // delta, in which 120 is one notch.
  void wheel(int chart, int degrees) {
    QWidget* viewport = m_area.chartView(chart)->viewport();
    const QPointF at = viewport->rect().center();
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, degrees), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
  }
  static qint64 span(const QDateTimeAxis* axis) { return axis->min().msecsTo(axis->max()); }

  void insert(const QString& id, const QDateTime& at, double value) {
    // The value is written with 17 significant digits, so the double stored is exactly the one a
    // test compares against.
    run({QStringLiteral("INSERT INTO VALS VALUES ('%1', '%2', %3);").arg(id, FormatDbTime(at)).arg(value, 0, 'g', 17)});
  }
  // Rows of one ID every stepMs from `from` on, with a value that wanders, in one statement.
  void insertMany(const QString& id, const QDateTime& from, int count, int stepMs) {
    // Inserts all count rows inside the archive in one EXECUTE BLOCK, each stepMs after the
    // previous one, starting from `from`. The value comes from the loop counter and rises and
    // falls.
    run({QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                        "INSERT INTO VALS VALUES ('%2', DATEADD(%3 * :i MILLISECOND TO CAST('%4' AS TIMESTAMP)), "
                        "MOD(:i * 37, 101) * 0.5 - MOD(:i, 13)); i = i + 1; END END")
             .arg(count)
             .arg(id)
             .arg(stepMs)
             .arg(FormatDbTime(from))});
  }
  // The writer, and with it the charts, move to a new empty archive; returns its path.
  QString switchToAnotherArchive() {
    // Disconnects before changing the settings and connects afterwards, then settles so the change
    // of state reaches the panel before the test goes on.
    const QString other = m_folder.file(QStringLiteral("other.fdb"));
    createArchive(other, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
    ArchiveSettings settings = m_archive.settings();
    settings.dbFileName = other;
    m_archive.Disconnect();
    m_archive.setSettings(settings);
    m_archive.Connect();
    settle();
    return other;
  }
  std::vector<QPointF> pointsOf(int slot) const {
    const QList<QPointF> points = m_area.series(slot)->points();
    return {points.begin(), points.end()};
  }
  int selects() const { return m_chartLog.count(QStringLiteral("SELECT из БД")); }
  // Runs the main thread's events until the points asked for are in the series.
  bool read() {
    // True once no read is pending; false if waitFor gave up first.
    return waitFor([this] { return !m_charts.readPending(); });
  }
  void tick(std::int64_t milliseconds) {
    // Moving the clock fires whichever of its timers are due, such as the chart refresh; the
    // assertion then waits for the read that the refresh starts.
    m_clock.advance(milliseconds);
    ASSERT_TRUE(read());
  }

  ScriptedOperator m_operator;
  TrendChartArea m_area;
  TrendToolBar m_toolBar;
  ArchiveTrendQuery m_archiveQuery{m_archive};
  // Declared after m_archiveQuery, which it wraps by reference, and before m_charts, which reads
  // through it.
  RecordingQuery m_query{m_archiveQuery};
  ThreadRecordingLog m_chartLog;
  TrendCharts m_charts{m_area, m_toolBar, m_query, m_chartLog, m_clock, m_clock, m_operator};
};

// The first ticked row is red and the second green, whatever their devices: the colour follows the
// slot, not the archive ID.
TEST_F(TrendChartsTest, ColoursFollowTheOrderOfTickedRows) {
  connectArchive();
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(2, "Tank2")});
  EXPECT_EQ(m_area.series(0)->name(), QStringLiteral("Tank2"));
  EXPECT_EQ(m_area.series(0)->color(), QColor(255, 0, 0));
  EXPECT_EQ(m_area.series(0)->pen().width(), 2);
  EXPECT_EQ(m_area.chart(0)->series().size(), 1);
  EXPECT_EQ(m_area.chart(0)->title(), QStringLiteral("Уровень"));

  m_charts.ListClick({level(1, "Tank1"), level(2, "Tank2")});
  EXPECT_EQ(m_area.series(0)->name(), QStringLiteral("Tank1"));
  EXPECT_EQ(m_area.series(1)->name(), QStringLiteral("Tank2"));
  EXPECT_EQ(m_area.series(1)->color(), QColor(0, 128, 0));
  EXPECT_EQ(m_area.slotArchiveId(1), QStringLiteral("000201"));
  EXPECT_EQ(m_area.chart(0)->series().size(), 2);
  EXPECT_TRUE(m_operator.shown().isEmpty());
}

// Of 31 ticked rows, the thirtieth fills the last slot and the message is shown once; the
// thirty-first gets no series. Two selects are made because the slots are shared out between the
// two attachments, one read each.
TEST_F(TrendChartsTest, ThirtiethTickShowsTheMessageOnceAndTheThirtyFirstIsNotCharted) {
  connectArchive();
  std::vector<TickedRow> rows;
  for (int d = 0; d < 31; ++d) rows.push_back(d % 2 ? pressure(d) : level(d, "T"));
  m_charts.ListClick(rows);
  ASSERT_TRUE(read());
  EXPECT_EQ(m_operator.shown(), QStringList{QStringLiteral("Достигнуто максимальное количество графиков.")});
  EXPECT_EQ(m_area.chart(0)->series().size() + m_area.chart(1)->series().size(), 30);
  // Slot 29 is device 29, which is odd and so a pressure row: 00, 1D, 09.
  EXPECT_EQ(m_area.slotArchiveId(29), QStringLiteral("001D09"));
  EXPECT_EQ(selects(), 2) << "one read for each attachment's share of the slots";
}

// Chart 0's values, 0.5 to 2, are widened down to 0, giving a span of 2; a tenth of that on each
// side gives -0.2 to 2.2. Chart 1's all-negative values, -3 to -1, are not widened up to zero, so
// the same span of 2 gives -3.2 to -0.8.
TEST_F(TrendChartsTest, ValueAxisCoversTheValuesFromZeroWithATenthMargin) {
  connectArchive();
  const QDateTime now = m_clock.now();
  for (const double v : {0.5, 1.0, 2.0})
    insert(QStringLiteral("000001"), now.addSecs(-60 * static_cast<int>(v * 2)), v);
  for (const double v : {-3.0, -1.0}) insert(QStringLiteral("000109"), now.addSecs(static_cast<int>(v) * 60), v);
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(0, "A"), pressure(1)});
  ASSERT_TRUE(read());
  EXPECT_NEAR(m_area.valueAxis(0)->min(), -0.2, 1e-6);
  EXPECT_NEAR(m_area.valueAxis(0)->max(), 2.2, 1e-6);
  EXPECT_NEAR(m_area.valueAxis(1)->min(), -3.2, 1e-6);
  EXPECT_NEAR(m_area.valueAxis(1)->max(), -0.8, 1e-6);
  // A chart without series keeps its first limits.
  EXPECT_EQ(m_area.valueAxis(2)->min(), 339.0);
  EXPECT_EQ(m_area.valueAxis(2)->max(), 957.0);
}

// The live window is 15 minutes. The row exactly 15 minutes back sits on its edge and is left out,
// as is the row from 16 minutes back and the 9999999 row, the literal NoValue is written as. The
// 14-minute row and the 30-second row remain.
TEST_F(TrendChartsTest, LiveWindowDrawsOnlyRowsStrictlyInsideIt) {
  connectArchive();
  const QDateTime now = m_clock.now();
  insert(QStringLiteral("000001"), now.addSecs(-14 * 60), 1.0);
  insert(QStringLiteral("000001"), now.addSecs(-16 * 60), 2.0);
  insert(QStringLiteral("000001"), now.addSecs(-15 * 60), 3.0);
  insert(QStringLiteral("000001"), now.addSecs(-60), 9999999.0);
  insert(QStringLiteral("000001"), now.addSecs(-30), 25.56789);
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(0, "A")});
  ASSERT_TRUE(read());
  EXPECT_EQ(pointsOf(0), (std::vector<QPointF>{{static_cast<double>(now.addSecs(-14 * 60).toMSecsSinceEpoch()), 1.0},
                                               {static_cast<double>(now.addSecs(-30).toMSecsSinceEpoch()),
                                                static_cast<double>(25.5678f)}}));
  EXPECT_EQ(m_area.timeAxis(0)->min(), now.addSecs(-15 * 60));
  EXPECT_EQ(m_area.timeAxis(2)->max(), now);
  // One completed read for one click.
  EXPECT_EQ(m_chartLog.count(QStringLiteral("SELECT из БД закончен")), 1);
}

TEST_F(TrendChartsTest, ArchiveViewStopsTheRefreshAndTheLiveViewRefreshesAtOnce) {
  connectArchive();
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(0, "A")});
  ASSERT_TRUE(read());
  // A tick of the 10 s refresh adds one select.
  tick(10000);
  EXPECT_EQ(selects(), 2);  // the click and one tick

  m_charts.StopGraphExecute();
  ASSERT_TRUE(read());
  EXPECT_TRUE(m_charts.archiveMode());
  EXPECT_FALSE(m_charts.chartTimer().isEnabled());
  EXPECT_TRUE(m_area.chartView(0)->zoomAndPan());
  EXPECT_FALSE(m_toolBar.periodCombo()->isEnabled());
  EXPECT_EQ(selects(), 3);  // the archive interval, once
  // With the chart timer off, a whole minute brings no read.
  m_clock.advance(60000);
  EXPECT_EQ(selects(), 3);

  m_charts.StartGraphExecute();
  ASSERT_TRUE(read());
  EXPECT_EQ(selects(), 4);
  EXPECT_FALSE(m_area.chartView(0)->zoomAndPan());
  tick(10000);
  EXPECT_EQ(selects(), 5);
}

// The row 3 hours back lies outside the live window, so the first read shows nothing; the archive
// interval from 4 hours back to 2 hours back contains it.
TEST_F(TrendChartsTest, ArchiveViewReadsThePickedInterval) {
  connectArchive();
  const QDateTime now = m_clock.now();
  insert(QStringLiteral("000001"), now.addSecs(-3 * 3600), 7.0);
  m_charts.ListClick({level(0, "A")});
  ASSERT_TRUE(read());
  EXPECT_TRUE(pointsOf(0).empty());
  m_toolBar.setArchiveInterval(now.addSecs(-4 * 3600), now.addSecs(-2 * 3600));
  m_charts.StopGraphExecute();
  ASSERT_TRUE(read());
  ASSERT_EQ(pointsOf(0).size(), 1u);
  EXPECT_EQ(pointsOf(0)[0].y(), 7.0);
  // Equal pickers give an empty query but a time axis that still has a width.
  m_toolBar.setArchiveInterval(now, now);
  m_charts.ShowGraphExecute();
  ASSERT_TRUE(read());
  EXPECT_TRUE(pointsOf(0).empty());
  EXPECT_LT(m_area.timeAxis(0)->min(), m_area.timeAxis(0)->max());
}

// Two rows take two selects, one for each attachment. With one row left only a single select runs,
// and slot 1 no longer belongs to any chart, which slotChart reports as -1.
TEST_F(TrendChartsTest, UntickedRowsAreNoLongerQueried) {
  connectArchive();
  m_charts.ListClick({level(0, "A"), level(1, "B")});
  ASSERT_TRUE(read());
  EXPECT_EQ(selects(), 2);
  m_charts.ListClick({level(1, "B")});
  ASSERT_TRUE(read());
  EXPECT_EQ(selects(), 3);
  EXPECT_EQ(m_area.chart(0)->series().size(), 1);
  EXPECT_EQ(m_area.slotChart(1), -1);
}

TEST_F(TrendChartsTest, WithoutArchiveTheLinesAreTitledAndEmpty) {
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(0, "Tank1"), pressure(1)});
  EXPECT_EQ(m_area.chart(0)->series().size(), 1);
  EXPECT_EQ(m_area.series(0)->name(), QStringLiteral("Tank1"));
  EXPECT_EQ(m_area.series(1)->name(), QStringLiteral("D"));
  EXPECT_TRUE(pointsOf(0).empty());
  EXPECT_EQ(selects(), 0);
}

// Combo index 7 is a one-day window, held as minutes counted back from now (-1440). Period 12 is
// out of range and falls back to 0.
TEST_F(TrendChartsTest, PeriodChoiceSetsTheLiveWindowAndRefreshes) {
  connectArchive();
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(0, "A")});
  m_toolBar.periodCombo()->setCurrentIndex(7);
  m_charts.PeriodComboChange();
  EXPECT_EQ(m_charts.chartWindowMinutes(), -1440);
  EXPECT_EQ(m_charts.graphPeriod(), 7);
  EXPECT_EQ(m_area.timeAxis(0)->min(), m_clock.now().addDays(-1));
  m_charts.applyGraphPeriod(12);
  EXPECT_EQ(m_charts.graphPeriod(), 0);
}

TEST_F(TrendChartsTest, LiveTicksReadOnlyTheRowsWrittenSinceAndDropWhatLeftTheWindow) {
  connectArchive();
  const QDateTime start = m_clock.now();
  insert(QStringLiteral("000001"), start.addSecs(-14 * 60), 1.0);
  insert(QStringLiteral("000001"), start.addSecs(-60), 2.0);
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(0, "A")});
  ASSERT_TRUE(read());
  ASSERT_EQ(pointsOf(0).size(), 2u);

  // Each insert lands after the first read, which ended at `start`.
  insert(QStringLiteral("000001"), start, 3.0);  // exactly at the end of the first read
  insert(QStringLiteral("000001"), start.addSecs(5), 4.0);
  insert(QStringLiteral("000001"), start.addSecs(120), 5.0);  // not yet written, as it were
  // The clock is now start+10 s, so the tick reads only [start, start+10 s). The row at start is
  // taken, since the lower bound includes it, and the row at start+120 s is not yet due.
  tick(10000);
  EXPECT_EQ(m_query.texts().last(),
            QStringLiteral("SELECT DT, V FROM VALS WHERE DT >= '%1' AND DT < '%2' AND ID = '000001';")
                .arg(FormatDbTime(start), FormatDbTime(m_clock.now())));
  std::vector<double> ys;
  for (const QPointF& p : pointsOf(0)) ys.push_back(p.y());
  EXPECT_EQ(ys, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));

  // Now is start+120 s, so the window begins at start-13 min and drops the 14-minute row. The row
  // at exactly start+120 s is excluded by the upper bound DT < now.
  tick(110000);  // the 14-minute row is now older than the window
  ys.clear();
  for (const QPointF& p : pointsOf(0)) ys.push_back(p.y());
  EXPECT_EQ(ys, (std::vector<double>{2.0, 3.0, 4.0}));
  // The values 2 to 4 are widened down to 0, giving a span of 4, so a tenth added above gives 4.4.
  EXPECT_NEAR(m_area.valueAxis(0)->max(), 4.4, 1e-6);

  // Whatever reads the window afresh shows the same.
  m_charts.ListClick({level(0, "A")});
  ASSERT_TRUE(read());
  // A fresh read uses a strict lower bound, the same edge rule as the live window.
  EXPECT_TRUE(m_query.texts().last().startsWith(QStringLiteral("SELECT DT, V FROM VALS WHERE DT > '")));
  ys.clear();
  for (const QPointF& p : pointsOf(0)) ys.push_back(p.y());
  EXPECT_EQ(ys, (std::vector<double>{2.0, 3.0, 4.0}));
}

// More rows than the plot has pixel columns: the live ticks bring the held rows up to the
// window and show what reading the window afresh shows.
TEST_F(TrendChartsTest, LiveTicksOverManyRowsShowWhatAFreshReadShows) {
  connectArchive();
  const QDateTime start = m_clock.now();
  // Eighteen minutes of one-second rows, starting 16 minutes back. That puts about 900 rows in the
  // 15-minute window, which is more than the plot's columns.
  insertMany(QStringLiteral("000001"), start.addSecs(-16 * 60), 18 * 60, 1000);
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(0, "A")});
  ASSERT_TRUE(read());
  EXPECT_GT(pointsOf(0).size(), 100u);
  EXPECT_LT(pointsOf(0).size(), 15u * 60u) << "cut down to the plot's columns";
  for (int t = 0; t < 3; ++t) {
    tick(10000);
    const std::vector<QPointF> extended = pointsOf(0);
    m_charts.ListClick({level(0, "A")});
    ASSERT_TRUE(read());
    // Points extended tick by tick must equal those that a fresh read of the window cuts down.
    EXPECT_EQ(pointsOf(0), extended) << t;
  }
}

// Zooming into an archive view shows the narrower range at its own resolution, cut down again
// from the rows already read.
TEST_F(TrendChartsTest, ZoomedArchiveViewShowsItsRangeAtItsOwnResolution) {
  connectArchive();
  m_area.show();
  const QDateTime now = m_clock.now();
  // An hour of half-second rows, 7200 of them.
  insertMany(QStringLiteral("000001"), now.addSecs(-3600), 7200, 500);
  m_charts.ListClick({level(0, "A")});
  m_toolBar.setArchiveInterval(now.addSecs(-3600), now);
  m_charts.StopGraphExecute();
  ASSERT_TRUE(read());
  const int selectsBefore = selects();
  const auto shown = [this] {
    const double min = static_cast<double>(m_area.timeAxis(0)->min().toMSecsSinceEpoch());
    const double max = static_cast<double>(m_area.timeAxis(0)->max().toMSecsSinceEpoch());
    const std::vector<QPointF> points = pointsOf(0);
    return std::count_if(points.begin(), points.end(), [&](const QPointF& p) { return p.x() > min && p.x() < max; });
  };
  // Five notches narrow the time axis. After kNarrowedReadDelayMs, the visible range is cut again
  // from the rows already held, at its own resolution, which gives more than half as many points
  // again and makes no new select.
  wheel(0, 5 * 120);
  const auto coarse = shown();
  m_clock.advance(TrendCharts::kNarrowedReadDelayMs);
  ASSERT_TRUE(read());
  EXPECT_GT(shown(), coarse + coarse / 2);
  EXPECT_EQ(selects(), selectsBefore);
}

// A read held in its first slots, one on each attachment, is overtaken: both stop there, its
// points never reach the series, and the wait cursor shows on the charts alone until the
// newer read's points are in.
TEST_F(TrendChartsTest, ANewerReadSupersedesAnOlderOneInProgress) {
  connectArchive();
  const QDateTime now = m_clock.now();
  insert(QStringLiteral("000001"), now.addSecs(-3 * 3600), 7.0);
  insert(QStringLiteral("000001"), now.addSecs(-60), 8.0);
  m_charts.ListClick({level(0, "A"), level(1, "B"), level(2, "C")});
  ASSERT_TRUE(read());
  std::vector<double> landed;
  QObject::connect(m_area.series(0), &QXYSeries::pointsReplaced, [&] {
    for (const QPointF& p : m_area.series(0)->points()) landed.push_back(p.y());
  });

  // With the hold on, the archive read of 4 to 2 hours back stops in its first slot on each
  // attachment, so two reads end up waiting.
  m_query.hold();
  m_toolBar.setArchiveInterval(now.addSecs(-4 * 3600), now.addSecs(-2 * 3600));
  m_charts.StopGraphExecute();
  ASSERT_TRUE(m_query.waitForHeldRead(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(m_area.cursor().shape(), Qt::WaitCursor);
  // Only the chart area shows the wait cursor; no application-wide override cursor is set.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  m_toolBar.setArchiveInterval(now.addSecs(-3600), now);
  m_charts.ShowGraphExecute();
  // Counted before the hold is released, so the check below counts only the texts sent afterwards.
  const qsizetype asked = m_query.texts().size();
  m_query.letGo();
  ASSERT_TRUE(read());
  // Series 0 is replaced once, with the newer read's point 8.0 from the last minute; the held
  // read's 7.0 never arrives.
  EXPECT_EQ(landed, std::vector<double>{8.0});
  // The older read's two shares were held in their first slots: the reader's share goes on to
  // its second slot, the helper's has no more, and nothing further is read for it.
  EXPECT_EQ(m_query.texts().size(), asked + 1 + 3) << "the older read stopped after the shares it had begun";
  EXPECT_EQ(m_area.cursor().shape(), Qt::ArrowCursor);
}

// Under refuseSecond the second attachment's read fails after the hold. The slots it held are then
// read on the first attachment, so all four series get their single point, valued device + 1.
TEST_F(TrendChartsTest, SlotsTheSecondAttachmentCannotReadAreReadOnTheFirst) {
  connectArchive();
  const QDateTime now = m_clock.now();
  for (int device = 0; device < 4; ++device)
    insert(QStringLiteral("00") + hex2(device) + QStringLiteral("01"), now.addSecs(-60), device + 1.0);
  m_query.refuseSecond();
  m_query.hold();
  m_charts.ListClick({level(0, "A"), level(1, "B"), level(2, "C"), level(3, "D")});
  // Both attachments have taken a slot before any read goes on.
  ASSERT_TRUE(m_query.waitForHeldRead(2));
  m_query.letGo();
  ASSERT_TRUE(read());
  for (int slot = 0; slot < 4; ++slot)
    EXPECT_EQ(pointsOf(slot),
              (std::vector<QPointF>{{static_cast<double>(now.addSecs(-60).toMSecsSinceEpoch()), slot + 1.0}}))
        << slot;
}

TEST_F(TrendChartsTest, WaitCursorGoesHoweverTheArchiveReadEnds) {
  connectArchive();
  insert(QStringLiteral("000001"), m_clock.now().addSecs(-60), 1.0);
  m_charts.ListClick({level(0, "A")});
  ASSERT_TRUE(read());
  // Two ways a held archive read can end: the live view is chosen while it waits, or the archive
  // disconnects under it.
  const std::vector<std::pair<const char*, std::function<void()>>> ends{
      {"the live view chosen", [this] { m_charts.StartGraphExecute(); }},
      {"the archive gone",
       [this] {
         m_archive.Disconnect();
         settle();
       }},
  };
  for (const auto& [what, end] : ends) {
    m_query.hold();
    m_charts.StopGraphExecute();
    ASSERT_TRUE(m_query.waitForHeldRead()) << what;
    EXPECT_EQ(m_area.cursor().shape(), Qt::WaitCursor) << what;
    // The end comes while the read is still held; the cursor must clear once the read is released
    // and finishes.
    end();
    m_query.letGo();
    ASSERT_TRUE(read()) << what;
    EXPECT_EQ(m_area.cursor().shape(), Qt::ArrowCursor) << what;
  }
  EXPECT_TRUE(pointsOf(0).empty()) << "a failed read shows nothing";
}

// The archive and its login are taken when the read is asked for: a read waiting behind
// another still goes to the archive of its moment after the settings changed.
TEST_F(TrendChartsTest, AReadGoesToTheArchiveOfTheMomentItWasAskedFor) {
  connectArchive();
  insert(QStringLiteral("000001"), m_clock.now().addSecs(-60), 1.0);
  m_charts.StartGraphExecute();
  m_query.hold();
  m_charts.ListClick({level(0, "A")});
  // The held read took its archive and login when it was asked for.
  ASSERT_TRUE(m_query.waitForHeldRead());
  // This tick's read is asked for during the hold, before the switch, so it also goes to the first
  // archive's file.
  m_clock.advance(10000);

  const QString other = switchToAnotherArchive();
  ASSERT_TRUE(m_archive.dbConnected());
  m_query.letGo();
  ASSERT_TRUE(read());
  // Both texts went to the first file, although the writer had already moved on.
  EXPECT_EQ(m_query.files(), QStringList(2, archivePath()));
  EXPECT_EQ(pointsOf(0).size(), 1u);

  tick(10000);
  // Only the next tick reads the other archive, and since that archive is empty the series is
  // cleared.
  EXPECT_EQ(m_query.files().last(), other);
  EXPECT_TRUE(pointsOf(0).empty());
}

// The area outlives the panel. Destroying the panel while its read is in flight must end the
// reader and deliver nothing, so series 0 stays empty after the pending events run.
TEST_F(TrendChartsTest, ClosingDuringAReadEndsTheReaderAndDeliversNothing) {
  connectArchive();
  insert(QStringLiteral("000001"), m_clock.now().addSecs(-60), 1.0);
  TrendChartArea area;
  auto charts = std::make_unique<TrendCharts>(area, m_toolBar, m_query, m_chartLog, m_clock, m_clock, m_operator);
  charts->StartGraphExecute();
  m_query.hold();
  charts->ListClick({level(0, "A"), level(1, "B")});
  ASSERT_TRUE(m_query.waitForHeldRead());
  m_query.letGo();
  charts.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(area.series(0)->count(), 0);
}

TEST_F(TrendChartsTest, AnotherArchiveIsReadAfresh) {
  connectArchive();
  insert(QStringLiteral("000001"), m_clock.now().addSecs(-60), 1.0);
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(0, "A")});
  ASSERT_TRUE(read());
  ASSERT_EQ(pointsOf(0).size(), 1u);

  const QString other = switchToAnotherArchive();
  ASSERT_TRUE(m_archive.dbConnected());
  tick(10000);
  // After the switch a tick reads the whole window afresh instead of only the rows since the last
  // read, and the old archive's point is dropped.
  EXPECT_TRUE(m_query.texts().last().startsWith(QStringLiteral("SELECT DT, V FROM VALS WHERE DT > '")));
  EXPECT_TRUE(pointsOf(0).empty());
}

TEST_F(TrendChartsTest, MousePansOnlyInTheArchiveView) {
  m_area.show();
  // A 100-pixel right-button drag; the lambda returns the axis minimum afterwards.
  const auto dragRight = [this] {
    QWidget* viewport = m_area.chartView(0)->viewport();
    const QPoint from = viewport->rect().center();
    QTest::mousePress(viewport, Qt::RightButton, {}, from);
    QTest::mouseMove(viewport, from + QPoint(100, 0));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, from + QPoint(100, 0));
    return m_area.timeAxis(0)->min();
  };
  m_charts.StartGraphExecute();
  m_charts.ListClick({level(0, "A")});
  const QDateTime liveMin = m_area.timeAxis(0)->min();
  EXPECT_EQ(dragRight(), liveMin);

  m_charts.StopGraphExecute();
  const QDateTime archiveMin = m_area.timeAxis(0)->min();
  // In the archive view, dragging right moves the range to earlier times.
  EXPECT_LT(dragRight(), archiveMin);
}

// One notch in the live view leaves the span unchanged and sets no tool tip. In the archive view
// one notch narrows the span, two notches back widen it past the zoomed span, and the tool tip
// names the mouse wheel.
TEST_F(TrendChartsTest, WheelZoomsTheTimeAxisOnlyInTheArchiveView) {
  m_area.show();
  m_charts.ListClick({level(0, "A")});
  m_charts.StartGraphExecute();
  const qint64 live = span(m_area.timeAxis(0));
  wheel(0, 120);
  EXPECT_EQ(span(m_area.timeAxis(0)), live);
  EXPECT_TRUE(m_area.chartView(0)->toolTip().isEmpty());

  m_charts.StopGraphExecute();
  const qint64 archive = span(m_area.timeAxis(0));
  wheel(0, 120);
  const qint64 zoomedIn = span(m_area.timeAxis(0));
  EXPECT_LT(zoomedIn, archive);
  wheel(0, -240);
  EXPECT_GT(span(m_area.timeAxis(0)), zoomedIn);
  EXPECT_TRUE(m_area.chartView(0)->toolTip().contains(QStringLiteral("колесо мыши")));
}

TEST_F(TrendChartsTest, EveryChartListsAllItsSeriesBesideIt) {
  m_charts.ListClick(tenOnEachChart());
  // At both heights, each chart's legend lists ten entries, sits beside its chart view without
  // overlapping it, and keeps every entry inside itself and clear of the entry before.
  for (const int height : {900, 450}) {
    m_area.resize(900, height);
    m_area.show();
    for (int c = 0; c < 3; ++c) {
      const TrendLegend* legend = m_area.legend(c);
      ASSERT_EQ(legend->entries().size(), 10u) << c;
      EXPECT_TRUE(legend->isVisible());
      EXPECT_FALSE(legend->geometry().intersects(m_area.chartView(c)->geometry())) << c;
      for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(legend->rect().contains(legend->entryRect(i)))
            << "height " << height << " chart " << c << " entry " << i;
        if (i > 0) {
          EXPECT_FALSE(legend->entryRect(i).intersects(legend->entryRect(i - 1))) << i;
        }
      }
    }
  }
  EXPECT_EQ(m_area.legend(2)->entries().front().title, QStringLiteral("Датчик температуры 0"));
  // Legend colours follow the slot: the first entry on chart 1 is slot 1.
  EXPECT_EQ(m_area.legend(1)->entries().front().colour, trendSeriesColor(1));
}

// Ten series on each chart take only three of the nine colours there: a colour that comes back
// on a chart gets a line style of its own, drawn the same in the legend.
TEST_F(TrendChartsTest, LinesOfOneColourOnAChartDifferInStyle) {
  m_charts.ListClick(tenOnEachChart());
  for (int c = 0; c < 3; ++c) {
    std::set<std::pair<QRgb, int>> looks;
    const auto series = m_area.chart(c)->series();
    ASSERT_EQ(series.size(), 10) << c;
    for (int i = 0; i < series.size(); ++i) {
      const QPen pen = static_cast<const QLineSeries*>(series[i])->pen();
      // Slots go round the charts, so entry i of chart c is slot 3i+c.
      const int slot = 3 * i + c;
      EXPECT_EQ(pen.color(), trendSeriesColor(slot)) << slot;
      // No two series on one chart may share both colour and line style.
      EXPECT_TRUE(looks.insert({pen.color().rgb(), pen.style()}).second) << "chart " << c << " slot " << slot;
      EXPECT_EQ(m_area.legend(c)->entries()[static_cast<std::size_t>(i)].style, pen.style()) << slot;
    }
  }
  EXPECT_EQ(m_area.series(0)->pen().style(), Qt::SolidLine);
  // Slot 9 is the first series on chart 0 to reuse a colour, that of slot 0, so it is drawn
  // dashed.
  EXPECT_EQ(m_area.series(9)->pen().style(), Qt::DashLine);

  // Alone on its chart, a colour is drawn solid again.
  m_charts.ListClick({level(0, "A"), pressure(1)});
  EXPECT_EQ(m_area.series(0)->pen().style(), Qt::SolidLine);
  EXPECT_EQ(m_area.series(1)->pen().style(), Qt::SolidLine);
}

// A long title is cut to the legend's bounded column, never the plot; its tool tip is whole.
TEST_F(TrendChartsTest, ALongSeriesNameIsCutInTheLegendAndWholeInItsToolTip) {
  const QString longName = QStringLiteral("Уровнемер резервуара РВС-5000 №3, южной площадки");
  m_charts.ListClick({level(0, longName.toUtf8().constData()), level(1, "B")});
  m_area.resize(700, 450);
  m_area.show();
  const TrendLegend& legend = *m_area.legend(0);
  // The legend takes at most a third of the width and leaves at least two thirds to the plot.
  EXPECT_LE(legend.width(), m_area.width() / 3);
  EXPECT_GE(m_area.chartView(0)->width(), m_area.width() * 2 / 3);
  // The long name ends in an ellipsis, U+2026; its tool tip gives the name whole, and a point
  // below the entries has no tool tip.
  EXPECT_TRUE(legend.shownTitle(0).endsWith(QChar(0x2026))) << legend.shownTitle(0).toStdString();
  EXPECT_EQ(legend.toolTipAt(legend.entryRect(0).center()), longName);
  EXPECT_EQ(legend.shownTitle(1), QStringLiteral("B"));
  EXPECT_EQ(legend.toolTipAt(legend.entryRect(1).center()), QStringLiteral("B"));
  EXPECT_TRUE(legend.toolTipAt(QPoint(legend.width() - 1, legend.height() - 1)).isEmpty());
}

TEST_F(TrendChartsTest, PlotAreasLineUpWhateverTheirLabelsAndLegends) {
  // Three quite different value ranges give value labels of different widths, and the long
  // temperature name gives a wide legend.
  m_charts.ListClick({level(0, "A"), pressure(1), temperature(2, QStringLiteral("Длинное имя датчика температуры"))});
  m_area.valueAxis(0)->setRange(-0.5, 2.5);
  m_area.valueAxis(1)->setRange(0, 0.0012);
  m_area.valueAxis(2)->setRange(-150000, 990000);
  m_area.resize(900, 600);
  m_area.show();
  const auto edges = [this](int c) {
    const QRectF plot = m_area.chart(c)->plotArea();
    return std::pair(plot.left(), plot.right());
  };
  // Labels are measured in fractions of a pixel, margins in whole ones.
  const auto same = [](std::pair<qreal, qreal> a, std::pair<qreal, qreal> b) {
    return std::abs(a.first - b.first) < 0.5 && std::abs(a.second - b.second) < 0.5;
  };
  const auto linedUp = [&] {
    return edges(0).second > edges(0).first && same(edges(0), edges(1)) && same(edges(1), edges(2));
  };
  // qWaitFor keeps processing events, since the layout can take several event rounds to settle.
  EXPECT_TRUE(QTest::qWaitFor(linedUp, 5000))
      << edges(0).first << ".." << edges(0).second << " " << edges(1).first << ".." << edges(1).second << " "
      << edges(2).first << ".." << edges(2).second;
}

TEST_F(TrendChartsTest, TimeLabelsAreNotCutOnANarrowChart) {
  m_area.resize(400, 600);
  m_area.show();
  const QDateTimeAxis* axis = m_area.timeAxis(0);
  // The sample label is a full date and time, as wide as a real label.
  const int label = QFontMetrics(axis->labelsFont()).horizontalAdvance(QStringLiteral("13.12.26 08:39:09"));
  const auto fit = [&] {
    const qreal width = m_area.chart(0)->plotArea().width();
    // Each gap between ticks must be at least one label wide.
    return width > 0 && (axis->tickCount() - 1) * label <= width;
  };
  EXPECT_TRUE(QTest::qWaitFor(fit, 5000)) << axis->tickCount();
  EXPECT_GE(axis->tickCount(), 2);
}

TEST_F(TrendChartsTest, TheLiveWindowShowsFromTheStartBeforeTheFirstTick) {
  TrendChartArea area;
  TrendCharts charts{area, m_toolBar, m_query, m_log, m_clock, m_clock, m_operator};
  charts.StartGraphExecute();
  charts.applyGraphPeriod(3);
  EXPECT_EQ(area.timeAxis(0)->max(), m_clock.now());
  // Choosing period 3 before any tick already sets a 120-minute window that ends at now.
  EXPECT_EQ(span(area.timeAxis(0)), 120 * 60 * 1000);
}

TEST_F(TrendChartsTest, ChartsShareTheAreaInThirds) {
  m_area.resize(600, 601);
  m_area.show();
  // 601 pixels over three charts gives 200 each, with the odd pixel unused.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(m_area.chartView(c)->geometry(), QRect(0, c * 200, 600, 200)) << c;
  // Never below the least height of a chart.
  m_area.resize(600, 300);
  // At 300 pixels each chart still gets at least kTrendChartMinimumHeight.
  for (int c = 0; c < 3; ++c) EXPECT_GE(m_area.chartView(c)->height(), kTrendChartMinimumHeight) << c;
}

}  // namespace
}  // namespace kvel::test
