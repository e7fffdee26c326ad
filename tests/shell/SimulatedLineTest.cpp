#include "acquisition/EnumComPorts.h"
#include "app/ConfigTree.h"
#include "app/DemoSetup.h"
#include "app/IniFile.h"
#include "app/KvelApplication.h"
#include "app/Main.h"
#include "app/MainStatusBar.h"
#include "app/ParameterList.h"
#include "app/Settings.h"
#include "archive/ArchiveCreation.h"
#include "archive/ArchiveWriter.h"
#include "charts/TrendChartArea.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "core/Clock.h"
#include "core/LogSink.h"
#include "core/Timer.h"
#include "opc/COPCServer.h"
#include "opc/OpcBuildPlan.h"
#include "opc/ua/endpoint/UaEndpoint.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/support/NodeOpcUaClient.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/SimulatorProcess.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QChart>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineSeries>
#include <QPixmap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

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

  // The server on the demo configuration over three simulated gauges: 1 ramps, 2 and 3 hold
  // still. The line is reached through a link as long as a USB adapter's stable name, far
  // longer than a point's port name. Null when the simulator did not start.
  std::unique_ptr<TMainForm> startOnSimulatedLine() {
    const QString link = folder.file(QStringLiteral("serial/by-id/usb-KVEL_Gauge_Simulator_0001-if00-port0"));
    QDir().mkpath(QFileInfo(link).path());
    simulator.emplace(QStringList{QStringLiteral("--link"), link, QStringLiteral("--device"),
                                  QStringLiteral("1 ramp 5 0.5"), QStringLiteral("--device"),
                                  QStringLiteral("2 const 7"), QStringLiteral("--device"),
                                  QStringLiteral("3 const 9")});
    if (simulator->path().isEmpty() || prepareDemo(settings, folder.path(), link).isEmpty()) return nullptr;
    return startServer();
  }

  std::unique_ptr<TMainForm> startServer() {
    return std::make_unique<TMainForm>(
        ProgramEnvironment{folder.file(QStringLiteral("kvel")), folder.path(), {}, op, clock, timers, nullptr, {}, 0});
  }

  std::optional<SimulatorProcess> simulator;
};

TEST_F(SimulatedLineTest, DemoSetupKeepsWhatTheUserHas) {
  const QString written = prepareDemo(settings, folder.path(), QStringLiteral("/tmp/kvel-sim0"));
  EXPECT_EQ(written, folder.file(QStringLiteral("demo.cfg")));
  EXPECT_EQ(settings.readText(ini::SerialComm, QStringLiteral("SIM0")), QStringLiteral("/tmp/kvel-sim0"));
  settings.writeText(ini::Devices, QStringLiteral("D0"), QStringLiteral("Мой прибор"));

  EXPECT_TRUE(prepareDemo(settings, folder.path(), QStringLiteral("/tmp/kvel-sim0")).isEmpty());
  EXPECT_EQ(settings.keys(ini::SerialComm), QStringList{QStringLiteral("SIM0")});
  EXPECT_EQ(settings.readText(ini::Devices, QStringLiteral("D0")), QStringLiteral("Мой прибор"));
  EXPECT_EQ(settings.readText(ini::General, ini::MainCfg), written);
}

// A short path names the port itself, as it always did; a longer one is registered as
// NAME=PATH and the configuration names the port by NAME.
TEST(DemoSetupTest, TheConfigurationNamesThePortAsTheServerOffersIt) {
  const QString longPath = QStringLiteral("/opt/kvel-quorralink/serial/by-id/usb-KVEL-sim0");
  const std::pair<QString, QString> cases[] = {{QStringLiteral("/tmp/kvel-sim0"), QStringLiteral("/tmp/kvel-sim0")},
                                               {longPath, QStringLiteral("SIM1")}};
  for (const auto& [path, name] : cases) {
    TempFolder folder;
    ScriptedOperator op;
    IniFile settings(folder.file(QStringLiteral("kvel.ini")), op);
    settings.writeText(ini::SerialComm, QStringLiteral("sim0"), QStringLiteral("/dev/pts/3"));
    const QString written = prepareDemo(settings, folder.path(), path);
    ASSERT_FALSE(written.isEmpty());
    auto configuration = std::make_unique<Configuration>();
    ASSERT_TRUE(decodeConfiguration(folder.read(QStringLiteral("demo.cfg")), *configuration));
    EXPECT_EQ(QString::fromLatin1(configuration->points[0].portName), name);
    EXPECT_EQ(settings.readText(ini::SerialComm, name == path ? QStringLiteral("SIM1") : name), path);
    NullLogSink log;
    EXPECT_TRUE(portNames(EnumComPorts({}, readSerialComm(settings), log)).contains(name)) << name.toStdString();
  }
}

TEST_F(SimulatedLineTest, ValuesFromTheLineMoveInTheListAndReachTheArchive) {
  createArchive(folder.file(QStringLiteral("data.fdb")), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  const std::unique_ptr<TMainForm> server = startOnSimulatedLine();
  ASSERT_NE(server, nullptr);
  TMainForm& form = *server;
  form.resize(1280, 800);
  form.show();
  ConfigTree& tree = *form.views().Tree;
  ParameterList& list = *form.views().List;
  tree.setCurrentItem(tree.topLevelItem(0)->child(0));
  ASSERT_EQ(list.rowCount(), 2);
  const auto value = [&] { return list.item(0, ParameterList::ValueColumn)->text(); };

  EXPECT_TRUE(waitUntil([&] { return form.archive().dbConnected(); }));
  EXPECT_EQ(form.statusPanels().archiveStateText(), QStringLiteral("Запись в БД включена"));
  ASSERT_TRUE(waitUntil([&] {
    return list.item(0, ParameterList::QualityColumn)->text() == QStringLiteral("Норма - без уточнений");
  })) << value().toStdString();
  const QString first = value();
  EXPECT_NE(first, QStringLiteral("9999999.000"));
  EXPECT_TRUE(waitUntil([&] { return value() != first; })) << first.toStdString();

  EXPECT_TRUE(op.errors().isEmpty()) << op.errors().join('\n').toStdString();
}

// Ten gauges, each watching level, temperature and pressure, all thirty parameters ticked:
// every chart draws ten lines from the archive, those of one colour apart by their dashes,
// and the thirtieth tick says that the charts are full. "--screenshot=PATH" on the command
// line saves the window for the README.
TEST_F(SimulatedLineTest, ThirtyParametersOfTenGaugesFillTheThreeCharts) {
  createArchive(folder.file(QStringLiteral("data.fdb")), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  const QString link = folder.file(QStringLiteral("serial/by-id/usb-KVEL_Gauge_Simulator_0002-if00-port0"));
  QDir().mkpath(QFileInfo(link).path());
  QStringList arguments{QStringLiteral("--link"), link};
  for (int address = 1; address <= 10; ++address)
    arguments << QStringLiteral("--device")
              << QStringLiteral("%1 sine %2 0.4 %3").arg(address).arg(address).arg(20 + address);
  simulator.emplace(arguments);
  ASSERT_FALSE(simulator->path().isEmpty());
  settings.writeText(ini::SerialComm, QStringLiteral("LINE1"), link);
  settings.writeInteger(ini::General, ini::DbPeriod, 1000);
  settings.writeText(ini::Devices, QStringLiteral("D0"), QStringLiteral("Уровнемер с датчиком давления"));
  settings.writeInteger(ini::DeviceParameters, QStringLiteral("P0"), 0x206);
  settings.writeText(ini::Parameters, QStringLiteral("0x01"), QStringLiteral("Уровень"));
  settings.writeText(ini::Parameters, QStringLiteral("0x02"), QStringLiteral("Температура"));
  settings.writeText(ini::Parameters, QStringLiteral("0x09"), QStringLiteral("Давление"));
  auto site = std::make_unique<Configuration>();
  site->appendPoint(u"Резервуарный парк", "LINE1", 0.1f, 1);
  for (int d = 1; d <= 10; ++d) site->appendDevice(0, QStringLiteral("Резервуар РВС-%1").arg(d), 0, d, 0x206);
  folder.write(QStringLiteral("site.cfg"), encodeConfiguration(*site));
  settings.writeText(ini::General, ini::MainCfg, folder.file(QStringLiteral("site.cfg")));

  // As the program's own application object speaks, for the picture.
  speakRussian(*qApp);
  const std::unique_ptr<TMainForm> server = startServer();
  TMainForm& form = *server;
  form.resize(1280, 800);
  form.show();
  ConfigTree& tree = *form.views().Tree;
  ParameterList& list = *form.views().List;
  tree.setCurrentItem(tree.topLevelItem(0));
  ASSERT_EQ(list.rowCount(), 30);
  for (int row = 0; row < list.rowCount(); ++row) list.item(row, ParameterList::NameColumn)->setCheckState(Qt::Checked);
  Q_EMIT list.clicked(list.model()->index(0, 0));
  EXPECT_EQ(op.shown(), QStringList{QStringLiteral("Достигнуто максимальное количество графиков.")});
  TrendChartArea& charts = *form.views().Charts;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(charts.chart(c)->series().size(), 10) << c;
  EXPECT_TRUE(waitUntil(
      [&] {
        for (int slot = 0; slot < 30; ++slot)
          if (charts.series(slot)->count() < 8) return false;
        return true;
      },
      60000));

  const QString screenshot = screenshotPath();
  if (!screenshot.isEmpty()) {
    EXPECT_TRUE(form.grab().save(screenshot));
  }
  EXPECT_TRUE(op.errors().isEmpty()) << op.errors().join('\n').toStdString();
}

// The whole server between the line and an OPC UA client that no one here wrote: what the
// client reads is what the line delivered, and it sees values move, a device fall silent and
// the operator's Exit.
TEST_F(SimulatedLineTest, AnOpcUaClientSeesTheLineThroughTheServer) {
  const QString missing = nodeClientMissing();
  ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
  const std::unique_ptr<TMainForm> server = startOnSimulatedLine();
  ASSERT_NE(server, nullptr);
  TMainForm& form = *server;
  form.StartInitThread();
  form.opcServer().waitForInitialization();
  ASSERT_TRUE(form.uaEndpoint() != nullptr && form.uaEndpoint()->isListening());
  // Once every parameter has answered and the ramping gauge's value (row 0) has moved in the
  // list, the store holds a value of every gauge.
  form.views().Tree->setCurrentItem(form.views().Tree->topLevelItem(0));
  const ParameterList& list = *form.views().List;
  ASSERT_EQ(list.rowCount(), 6);
  ASSERT_TRUE(waitUntil([&] {
    for (int row = 0; row < list.rowCount(); ++row)
      if (list.item(row, ParameterList::QualityColumn)->text() != QStringLiteral("Норма - без уточнений")) return false;
    return true;
  }));
  const QString rampValue = list.item(0, ParameterList::ValueColumn)->text();
  ASSERT_TRUE(waitUntil([&] { return list.item(0, ParameterList::ValueColumn)->text() != rampValue; }));
  const Configuration& configuration = form.configuration();

  // Device 1 ramps, so only its type is checked; the others hold still and must read as stored.
  QJsonArray items;
  int freshIndex = -1;
  int freshCode = 0;
  const Device* freshDevice = nullptr;
  forEachWatched(configuration, [&](const ConnectionPoint& point, const Device& device, int code) {
    QJsonObject item{
        {"id", composeItemId(point, device, form.catalog(), code)}, {"status", 0}, {"silences", device.address == 3}};
    if (device.address != 1) item.insert("value", double(device.values[code]));
    if (device.address == 2 && !freshDevice) {
      freshIndex = static_cast<int>(items.size());
      freshCode = code;
      freshDevice = &device;
    }
    items.append(item);
  });
  ASSERT_NE(freshDevice, nullptr);
  // Gauge 2 then answers from a new base (a gauge gives base + code): the client reads the new
  // value as soon as the store has it.
  constexpr float kFreshBase = 11.0f;
  const ua::UaServerLimits limits;
  const QJsonObject expected{
      {"items", items},
      {"fresh", QJsonObject{{"index", freshIndex}, {"value", double(kFreshBase + float(freshCode))}}},
      {"limits", QJsonObject{{"minSamplingIntervalMs", limits.minSamplingIntervalMs},
                             {"continuationPoints", double(limits.maxContinuationPointsPerSession)},
                             {"operationsPerRequest", double(limits.maxOperationsPerRequest)}}},
      {"shutdownReason", kShutdownReason},
      {"version", KVEL_VERSION}};

  op.answer(true);
  bool ended = false;
  QObject::connect(&form, &TMainForm::terminateRequested, [&ended] { ended = true; });
  const NodeClientRun run = runNodeClient(
      form.uaEndpoint()->endpointUrl(), QJsonDocument(expected).toJson(QJsonDocument::Compact),
      [&](const QString& what) {
        if (what == QLatin1String("fresh")) {
          EXPECT_EQ(simulator->command(QStringLiteral("device 2 const 11")), "ok");
          const auto stored = [&] {
            for (int code = 0; code < kParameterCodes; ++code)
              if ((freshDevice->paramMask >> code & 1u) && freshDevice->values[code] != kFreshBase + float(code))
                return false;
            return true;
          };
          EXPECT_TRUE(waitUntil(stored));
        } else if (what == QLatin1String("silence")) {
          EXPECT_EQ(simulator->command(QStringLiteral("silent 3")), "ok");
        } else if (what == QLatin1String("shutdown")) {
          form.FileExitExecute();
        }
      });
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.said, (QStringList{"fresh", "change", "silence", "shutdown", "ok"}));
  EXPECT_EQ(op.asked(), QStringList{QStringLiteral("Сервер используется клиентом.\nЗавершить работу сервера?")});
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace kvel::test
