#include "app/DemoSetup.h"
#include "app/IniFile.h"
#include "app/Main.h"
#include "archive/ArchiveCreation.h"
#include "archive/ArchiveWriter.h"
#include "archive/FirebirdDatabase.h"
#include "archive/SqlText.h"
#include "charts/TrendChartArea.h"
#include "charts/TrendCharts.h"
#include "charts/TrendToolBar.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/Timer.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/simulator/RequestTimes.h"

#include <QLineSeries>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kvel::test {
namespace {

constexpr float kPollSeconds = 0.1f;
// Far above the poll period, far below what reading 24 hours of rows on the main thread takes.
constexpr double kLongestGapMs = 1000.0;
constexpr int kRowStepMs = 1000;
constexpr int kRowsPerId = 86400 * 1000 / kRowStepMs;

// The charted parameters of the demo configuration: level and temperature of gauges 1 and 2,
// pressure and temperature of gauge 3.
const QStringList kChartedIds{QStringLiteral("000101"), QStringLiteral("000102"), QStringLiteral("000201"),
                              QStringLiteral("000202"), QStringLiteral("000309"), QStringLiteral("000302")};

// An archive with a row every kRowStepMs over the 24 hours before `end` for each charted ID.
void fillArchive(const QString& path, const QDateTime& end) {
  createArchive(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  FirebirdDatabase database;
  database.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  database.start(FirebirdDatabase::Transaction::TW);
  for (const QString& id : kChartedIds)
    database.execute(
        FirebirdDatabase::Transaction::TW,
        QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                       "INSERT INTO VALS VALUES ('%2', DATEADD(%3 * :i MILLISECOND TO CAST('%4' AS TIMESTAMP)), "
                       "MOD(:i, 997) * 0.25); i = i + 1; END END")
            .arg(kRowsPerId)
            .arg(id)
            .arg(kRowStepMs)
            .arg(FormatDbTime(end.addDays(-1).addMSecs(kRowStepMs / 2)))
            .toLatin1());
  database.commit(FirebirdDatabase::Transaction::TW);
  database.detach();
}

std::vector<TickedRow> chartedRows() {
  std::vector<TickedRow> rows;
  for (const QString& id : kChartedIds)
    rows.push_back({id + QStringLiteral("|Адаптер_1.D.P"), id, QStringLiteral("P")});
  return rows;
}

// The requests' times nearest around a moment: the last at or before it, the first after it.
double lastRequestAtOrBefore(const std::vector<sim::Request>& requests, double ms) {
  double at = 0.0;
  for (const sim::Request& r : requests)
    if (r.monotonicMs <= ms) at = r.monotonicMs;
  return at;
}

// The server on the demo line polled every 0.1 s, asked for the 24-hour archive view of six
// parameters (518,400 rows): the line sees its requests come on throughout the read,
// measured from the simulator's side.
TEST(ChartReadPolling, TheLineIsPolledOnWhileTheChartsRead24Hours) {
  TempFolder folder;
  ScriptedOperator op;
  SystemClock clock;
  QtTimerFactory timers;
  IniFile settings{folder.file(QStringLiteral("kvel.ini")), op};
  const QString record = folder.file(QStringLiteral("requests.txt"));
  SimulatorProcess simulator({QStringLiteral("--device"), QStringLiteral("1 ramp 5 0.5"), QStringLiteral("--device"),
                              QStringLiteral("2 const 7"), QStringLiteral("--device"), QStringLiteral("3 const 9"),
                              QStringLiteral("--record"), record});
  ASSERT_FALSE(simulator.path().isEmpty());
  const QString configuration = prepareDemo(settings, folder.path(), simulator.path());
  ASSERT_FALSE(configuration.isEmpty());
  ASSERT_TRUE(setFirstPointPollPeriod(configuration, kPollSeconds));
  const QDateTime now = clock.now();
  fillArchive(folder.file(QStringLiteral("data.fdb")), now);

  TMainForm form(
      ProgramEnvironment{folder.file(QStringLiteral("kvel")), folder.path(), {}, op, clock, timers, nullptr, {}, 0});
  form.resize(1280, 800);
  form.show();
  ASSERT_TRUE(waitUntil([&] { return form.archive().dbConnected(); }));
  ASSERT_TRUE(waitUntil([&] { return sim::readRequests(record).size() > 20; }));
  form.charts().ListClick(chartedRows());
  ASSERT_TRUE(waitUntil([&] { return form.views().Charts->series(0)->count() > 0; }, 60000));

  form.views().ChartBar->setArchiveInterval(now.addDays(-1), now);
  const double asked = sim::monotonicMsecs();
  form.charts().StopGraphExecute();
  const auto wholeDayDrawn = [&] {
    const QLineSeries& series = *form.views().Charts->series(0);
    return series.count() > 0 && series.at(0).x() < static_cast<double>(now.addSecs(-12 * 3600).toMSecsSinceEpoch());
  };
  ASSERT_TRUE(waitUntil(wholeDayDrawn, 120000));
  const double drawn = sim::monotonicMsecs();
  // The gaps that reach over either moment count too.
  ASSERT_TRUE(waitUntil([&] { return sim::readRequests(record).back().monotonicMs > drawn; }));
  const std::vector<sim::Request> requests = sim::readRequests(record);
  const double after = std::find_if(requests.begin(), requests.end(), [&](const sim::Request& r) {
                         return r.monotonicMs > drawn;
                       })->monotonicMs;
  const sim::GapSummary gaps = sim::summarizeGaps(requests, lastRequestAtOrBefore(requests, asked), after);
  EXPECT_LT(gaps.maxMs, kLongestGapMs) << "drawn after " << drawn - asked << " ms, " << gaps.requests << " requests";
  EXPECT_TRUE(op.errors().isEmpty()) << op.errors().join('\n').toStdString();
}

}  // namespace
}  // namespace kvel::test
