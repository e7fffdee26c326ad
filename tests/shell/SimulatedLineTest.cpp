#include "app/ConfigTree.h"
#include "app/DemoSetup.h"
#include "app/IniFile.h"
#include "app/Main.h"
#include "app/MainStatusBar.h"
#include "app/ParameterList.h"
#include "app/Settings.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/Timer.h"
#include "archive/ArchiveCreation.h"
#include "archive/ArchiveDatabase.h"
#include "archive/TrendChartArea.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QLineSeries>

#include <gtest/gtest.h>

#include <functional>

namespace kvel::test {
namespace {

// "--screenshot=PATH" on the test's command line saves the window once values have moved.
QString screenshotPath() {
  for (const QString& argument : QCoreApplication::arguments())
    if (argument.startsWith(QLatin1String("--screenshot="))) return argument.mid(13);
  return {};
}

class SimulatedLineTest : public ::testing::Test {
 protected:
  TempFolder folder;
  ScriptedOperator op;
  SystemClock clock;
  QtTimerFactory timers;
  IniFile settings{folder.file(QStringLiteral("kvel.ini")), op};
};

TEST_F(SimulatedLineTest, DemoSetupKeepsWhatTheUserHas) {
  const QString written = prepareDemo(settings, folder.path(), QStringLiteral("/tmp/kvel-sim0"));
  EXPECT_EQ(written, folder.file(QStringLiteral("demo.cfg")));
  EXPECT_EQ(readSerialCommPaths(settings), QStringList{QStringLiteral("/tmp/kvel-sim0")});
  settings.writeText(ini::Devices, QStringLiteral("D0"), QStringLiteral("Мой прибор"));

  EXPECT_TRUE(prepareDemo(settings, folder.path(), QStringLiteral("/tmp/kvel-sim0")).isEmpty());
  EXPECT_EQ(readSerialCommPaths(settings), QStringList{QStringLiteral("/tmp/kvel-sim0")});
  EXPECT_EQ(settings.readText(ini::Devices, QStringLiteral("D0")), QStringLiteral("Мой прибор"));
  EXPECT_EQ(settings.readText(ini::General, ini::MainCfg), written);
}

// Ticks every row of the point's node and lets the charts take them; the level and
// temperature lines then fill from the archive as the write cycles run.
void chartEverything(TMainForm& form) {
  ConfigTree& tree = *form.views().Tree;
  ParameterList& list = *form.views().List;
  tree.setCurrentItem(tree.topLevelItem(0));
  for (int row = 0; row < list.rowCount(); ++row) list.item(row, ParameterList::NameColumn)->setCheckState(Qt::Checked);
  Q_EMIT list.clicked(list.model()->index(0, 0));
  waitUntil([&] { return form.views().Charts->series(0)->count() > 8; }, 60000);
}

TEST_F(SimulatedLineTest, ValuesFromTheLineMoveInTheListAndReachTheArchive) {
  createArchive(folder.file(QStringLiteral("data.fdb")), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  SimulatorProcess simulator({QStringLiteral("--device"), QStringLiteral("1 ramp 5 0.5"), QStringLiteral("--device"),
                              QStringLiteral("2 const 7"), QStringLiteral("--device"), QStringLiteral("3 const 9")});
  ASSERT_FALSE(simulator.path().isEmpty());
  ASSERT_FALSE(prepareDemo(settings, folder.path(), simulator.path()).isEmpty());

  TMainForm form(ProgramEnvironment{folder.file(QStringLiteral("kvel")), folder.path(), {}, op, clock, timers,
                                    nullptr, {}, 0});
  form.resize(1100, 700);
  form.show();
  ConfigTree& tree = *form.views().Tree;
  ParameterList& list = *form.views().List;
  tree.setCurrentItem(tree.topLevelItem(0)->child(0));
  ASSERT_EQ(list.rowCount(), 2);
  const auto value = [&] { return list.item(0, ParameterList::ValueColumn)->text(); };

  EXPECT_TRUE(form.archive().dbConnected());
  EXPECT_EQ(form.statusPanels().archiveStateText(), QStringLiteral("Запись в БД включена"));
  ASSERT_TRUE(waitUntil([&] {
    return list.item(0, ParameterList::QualityColumn)->text() == QStringLiteral("Норма - без уточнений");
  })) << value().toStdString();
  const QString first = value();
  EXPECT_NE(first, QStringLiteral("9999999.000"));
  EXPECT_TRUE(waitUntil([&] { return value() != first; })) << first.toStdString();

  const QString screenshot = screenshotPath();
  if (!screenshot.isEmpty()) {
    chartEverything(form);
    EXPECT_TRUE(form.grab().save(screenshot));
  }
  EXPECT_TRUE(op.errors().isEmpty()) << op.errors().join('\n').toStdString();
}

}  // namespace
}  // namespace kvel::test
