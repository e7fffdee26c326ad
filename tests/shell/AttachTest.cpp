#include "app/ConfigTree.h"
#include "app/DemoSetup.h"
#include "app/IniFile.h"
#include "app/ParameterList.h"
#include "app/Settings.h"
#include "app/attach/AttachedWindow.h"
#include "app/attach/ChannelNewestRows.h"
#include "app/attach/SiteChannel.h"
#include "archive/ArchiveCreation.h"
#include "archive/FirebirdDatabase.h"
#include "archive/ItemBlock.h"
#include "archive/TrendQuery.h"
#include "charts/Db_options.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "config/FixedName.h"
#include "core/Clock.h"
#include "core/Timer.h"
#include "core/Win1251.h"
#include "remote/ChannelClient.h"
#include "tests/config_commands/ScriptedDialogs.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/shell/NewestRowsReads.h"
#include "tests/shell/NotifySocket.h"
#include "tests/shell/ProcessFixture.h"
#include "tests/support/NodeOpcUaClient.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/SimulatorProcess.h"
#include "tools/simulator/RequestTimes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

namespace kvel::test {
namespace {

constexpr float kPollSeconds = 0.1f;

// A window in this process on a server's channel, its editing dialogs scripted, telling why
// it lost the server.
struct WindowHere {
  explicit WindowHere(const QString& socketPath) { connected = client.connectTo(socketPath, kProcessWaitMs); }

  // Shows the site; true once the channel has delivered the demo's line of three gauges.
  bool open() {
    window = std::make_unique<AttachedWindow>(client, op, clock, timers);
    auto owned = std::make_unique<ScriptedDialogs>();
    dialogs = owned.get();
    window->setEditingDialogs(std::move(owned));
    QObject::connect(window.get(), &AttachedWindow::serverLost, [this](const QString& reason) { lostReason = reason; });
    client.start();
    window->show();
    const ConfigTree& tree = *window->views().Tree;
    return waitUntil([&] { return tree.topLevelItemCount() == 1 && tree.topLevelItem(0)->childCount() == 3; });
  }

  channel::ChannelClient client;
  bool connected = false;
  ScriptedOperator op;
  SystemClock clock;
  QtTimerFactory timers;
  std::unique_ptr<AttachedWindow> window;
  ScriptedDialogs* dialogs = nullptr;
  QString lostReason;
};

// The server as the service runs it: offscreen, told to the service manager, logging, on a
// simulated line polled every tenth of a second; windows attach to it from other sessions.
class AttachTest : public ProcessFixture {
 protected:
  UnattendedOperator silent{false};
  IniFile settings{folder.file(QStringLiteral("kvel.ini")), silent};
  QString record = folder.file(QStringLiteral("requests.txt"));
  SimulatorProcess simulator{{QStringLiteral("--record"), record, QStringLiteral("--device"),
                              QStringLiteral("1 const 20"), QStringLiteral("--device"), QStringLiteral("2 const 30"),
                              QStringLiteral("--device"), QStringLiteral("3 const 7"), QStringLiteral("--device"),
                              QStringLiteral("4 const 40")}};
  NotifySocket manager{runtime.file(QStringLiteral("notify"))};
  int dbPeriodMs = 0;  // the server's DB_PERIOD; its default when 0
  QProcess server;
  TempFolder windowSession;
  quint16 uaPort = freePort();

  void SetUp() override {
    ProcessFixture::SetUp();
    ASSERT_FALSE(simulator.path().isEmpty());
    settings.writeInteger(QStringLiteral("OPCUA"), QStringLiteral("PORT"), uaPort);
    settings.writeInteger(QStringLiteral("GENERAL"), QStringLiteral("LOG"), 1);
    if (dbPeriodMs > 0) settings.writeInteger(ini::General, ini::DbPeriod, dbPeriodMs);
    const QString configuration = prepareDemo(settings, folder.path(), simulator.path());
    ASSERT_FALSE(configuration.isEmpty());
    ASSERT_TRUE(setFirstPointPollPeriod(configuration, kPollSeconds));
    QProcessEnvironment service;
    service.insert(QStringLiteral("NOTIFY_SOCKET"), manager.path());
    prepare(server, {}, service);
    server.start();
    ASSERT_TRUE(server.waitForStarted(kProcessWaitMs));
    ASSERT_TRUE(manager.waitForLine("READY=1", kProcessWaitMs)) << server.readAllStandardError().toStdString();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(socketPath()); }));
  }

  void TearDown() override {
    if (server.state() != QProcess::NotRunning) terminate(server);
    if (HasFailure()) std::fprintf(stderr, "server: %s\n", server.readAllStandardError().constData());
    ProcessFixture::TearDown();
  }

  QString socketPath() const { return channelSocketPath(folder.path()); }

  QString logText() const {
    QString text;
    const QDir log(folder.file(QStringLiteral("log")));
    for (const QString& name : log.entryList(QDir::Files))
      text += fromWin1251(folder.read(QStringLiteral("log/") + name));
    return text;
  }

  // The program started again on the same folder, from another session.
  void startWindow(QProcess& window) {
    QProcessEnvironment session;
    session.insert(QStringLiteral("XDG_RUNTIME_DIR"), windowSession.path());
    prepare(window, {}, session);
    window.start();
    ASSERT_TRUE(window.waitForStarted(kProcessWaitMs));
  }

  std::size_t requestsNow() const { return sim::readRequests(record).size(); }

  // The items of the devices named so, as an OPC UA client of the plant reads them.
  QJsonArray itemsOfDevice(const QString& name) const {
    const QString seen =
        runNodeScript(QStringLiteral("deviceItems.js"), {QStringLiteral("opc.tcp://localhost:%1").arg(uaPort), name});
    return QJsonDocument::fromJson(seen.toUtf8()).array();
  }

  // Requests since the moment, to one address or to any.
  std::size_t requestsSince(double sinceMs, std::optional<std::uint8_t> address = {}) const {
    const std::vector<sim::Request> requests = sim::readRequests(record);
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const sim::Request& r) {
      return (!address || r.address == *address) && r.monotonicMs >= sinceMs;
    }));
  }
};

// The window in this process on the server's channel: its list shows the simulator's values
// with read times that move on, the line's tool tip and the server's status; when the server
// stops, the window says so.
TEST_F(AttachTest, TheWindowShowsTheRunningSiteAndSaysWhenTheServerStops) {
  WindowHere here(socketPath());
  ASSERT_TRUE(here.connected) << here.client.error().toStdString();
  ASSERT_TRUE(here.open());
  AttachedWindow& window = *here.window;
  EXPECT_TRUE(window.windowTitle().endsWith(QString::fromUtf16(kAttachedMark))) << window.windowTitle().toStdString();
  ConfigTree& tree = *window.views().Tree;
  // Gauge 2 ("Резервуар 2") answers 30 plus the code: level (1) and temperature (2).
  tree.setCurrentItem(tree.topLevelItem(0)->child(1));
  const ParameterList& list = *window.views().List;
  ASSERT_TRUE(waitUntil([&] {
    return list.rowCount() == 2 && list.item(0, ParameterList::ValueColumn)->text() == "31.000";
  })) << (list.rowCount() ? list.item(0, ParameterList::ValueColumn)->text().toStdString() : "no rows");
  EXPECT_EQ(list.item(1, ParameterList::ValueColumn)->text(), "32.000");
  const QString firstTime = list.item(0, ParameterList::TimeColumn)->text();
  // A read a second later shows a later time (the list shows seconds).
  EXPECT_TRUE(waitUntil([&] { return list.item(0, ParameterList::TimeColumn)->text() != firstTime; }, 5000));
  EXPECT_TRUE(tree.topLevelItem(0)->toolTip(0).contains(QStringLiteral("Запросов отправлено")));
  EXPECT_TRUE(window.serverStatusText().startsWith(QStringLiteral("Опрос: линий 1 из 1")))
      << window.serverStatusText().toStdString();

  EXPECT_EQ(terminate(server), 0);
  ASSERT_TRUE(waitUntil([&] { return !here.lostReason.isEmpty(); }));
  EXPECT_EQ(here.lostReason, QStringLiteral("Сервер остановлен"));
  EXPECT_EQ(window.serverStatusText(), QStringLiteral("Сервер остановлен"));
  EXPECT_TRUE(here.op.errors().isEmpty());
}

// Commands of the window are run by the server: a new poll period and a new gauge reach the
// line, Save writes them to the server's configuration file, and after Restart the plant's
// OPC UA clients read the new gauge.
TEST_F(AttachTest, EditsMadeInTheWindowAreAppliedAndSavedByTheServer) {
  WindowHere here(socketPath());
  ASSERT_TRUE(here.connected) << here.client.error().toStdString();
  ASSERT_TRUE(here.client.hello().mayChange);
  ASSERT_TRUE(here.open());
  AttachedWindow& window = *here.window;
  ScriptedDialogs& dialogs = *here.dialogs;
  ConfigTree& tree = *window.views().Tree;
  const Configuration& site = window.configuration();

  tree.setCurrentItem(tree.topLevelItem(0));
  dialogs.pointAnswer = PointFormResult{fixedName(site.points[0].name), simulator.path(), QStringLiteral("0.5"), true};
  window.actions().DevEdit->trigger();
  ASSERT_TRUE(waitUntil([&] { return site.points[0].pollPeriod == 0.5f; }));
  ASSERT_EQ(dialogs.pointRequests.size(), 1u);
  EXPECT_TRUE(dialogs.pointRequests[0].ports.contains(simulator.path()));
  QThread::msleep(300);
  const double slower = sim::monotonicMsecs();
  QThread::sleep(3);
  // One request every half second now (six in the 3 s), not every tenth (thirty).
  EXPECT_LE(requestsSince(slower), 9u);
  EXPECT_GE(requestsSince(slower), 4u);

  tree.setCurrentItem(tree.topLevelItem(0)->child(2));
  dialogs.typeAnswer = 1;  // Устройство
  dialogs.deviceAnswer = DeviceFormResult{QStringLiteral("Насос 2"), 0, 1, 4, site.points[0].devices[2].paramMask};
  window.actions().DevAdd->trigger();
  ASSERT_TRUE(waitUntil([&] { return tree.topLevelItemCount() == 1 && tree.topLevelItem(0)->childCount() == 4; }));
  const double added = sim::monotonicMsecs();
  EXPECT_TRUE(waitFor([&] { return requestsSince(added, 4) > 0; }));
  ASSERT_TRUE(site.modified);
  window.actions().FileSave->trigger();
  ASSERT_TRUE(waitUntil([&] { return !site.modified; }));
  QFile saved(site.configDir + site.configName + QStringLiteral(".cfg"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  auto written = std::make_unique<Configuration>();
  ASSERT_TRUE(decodeConfiguration(saved.readAll(), *written));
  EXPECT_EQ(written->points[0].deviceCount, 4);
  EXPECT_EQ(written->points[0].pollPeriod, 0.5f);
  EXPECT_EQ(fixedName(written->points[0].devices[3].name), QStringLiteral("Насос 2"));
  EXPECT_TRUE(here.op.shown().isEmpty()) << here.op.shown().join('\n').toStdString();
  EXPECT_TRUE(logText().contains(QStringLiteral("Команда \"Добавить\" из окна пользователя ")));

  // The address space takes edits at a restart, which the window asks of the server too: the
  // service's process runs the program again and the window attaches anew.
  manager.clear();
  ASSERT_TRUE(window.actions().Restart->isEnabled());
  window.actions().Restart->trigger();
  ASSERT_TRUE(waitUntil([&] { return !here.lostReason.isEmpty(); }));
  EXPECT_EQ(here.lostReason, QString::fromUtf16(kServerRestarting));
  EXPECT_TRUE(manager.waitForLine("RELOADING=1", kProcessWaitMs));
  ASSERT_TRUE(manager.waitForLine("READY=1", kProcessWaitMs)) << server.readAllStandardError().toStdString();
  EXPECT_EQ(server.state(), QProcess::Running);
  ASSERT_TRUE(waitFor([&] { return here.client.connectTo(socketPath(), kProcessWaitMs); }));
  window.reattached();
  here.client.start();
  EXPECT_TRUE(waitUntil([&] { return tree.topLevelItemCount() == 1 && tree.topLevelItem(0)->childCount() == 4; }));
  EXPECT_EQ(window.serverStatusText().left(5), QStringLiteral("Опрос"));
  // Gauge 4 answers 40 plus the code: temperature (2) and pressure (9) reach the plant's client.
  if (nodeClientMissing().isEmpty()) {
    QJsonArray items;
    EXPECT_TRUE(waitFor([&] {
      items = itemsOfDevice(QStringLiteral("Насос 2"));
      return items.size() == 2 && items[0][QLatin1String("status")].toInt(-1) == 0 &&
             items[1][QLatin1String("status")].toInt(-1) == 0;
    })) << QJsonDocument(items).toJson().toStdString();
    std::vector<double> values;
    for (const auto& item : items) values.push_back(item[QLatin1String("value")].toDouble());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<double>{42.0, 49.0}));
  } else {
    std::fprintf(stderr, "OPC UA client check skipped: %s\n", qPrintable(nodeClientMissing()));
  }
}

// Rows of one ID in an archive file, read over an attachment of the test's own.
std::size_t archivedRows(const QString& path, const QString& id) {
  FirebirdDatabase database;
  database.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  database.start(FirebirdDatabase::Transaction::TR);
  std::vector<ArchiveSample> rows;
  database.select(FirebirdDatabase::Transaction::TR, "SELECT DT, V FROM VALS WHERE ID = '" + id.toLatin1() + "'", rows);
  database.detach();
  return rows.size();
}

// The database settings dialog of the window changes the running server's archive: it writes
// to the file and at the period chosen, keeps them in its settings, and a gauge added
// afterwards gets its rows there too.
TEST_F(AttachTest, DatabaseSettingsChangedInTheWindowMoveTheServersArchive) {
  const QString other = folder.file(QStringLiteral("other.fdb"));
  createArchive(other, QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
  WindowHere here(socketPath());
  ASSERT_TRUE(here.connected) << here.client.error().toStdString();
  ASSERT_TRUE(here.open());
  AttachedWindow& window = *here.window;
  ScriptedDialogs& dialogs = *here.dialogs;
  ConfigTree& tree = *window.views().Tree;
  const Configuration& site = window.configuration();

  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TDBOptionsForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    form->DBFileNameEdit->setText(other);
    form->DBPeriodEdit->setText(QStringLiteral("1"));
    form->OkButton->click();
  });
  window.DBOptiosExecute();
  ASSERT_TRUE(waitUntil([&] { return settings.readInteger(ini::General, ini::DbPeriod, 0) == 1000; }));
  EXPECT_EQ(settings.readText(ini::General, ini::DbFileName, {}), other);
  const ConnectionPoint& point = site.points[0];
  const QString level = archiveId(point.number, point.devices[1].number, 1);
  EXPECT_TRUE(waitUntil([&] { return archivedRows(other, level) >= 3; }));

  tree.setCurrentItem(tree.topLevelItem(0)->child(2));
  dialogs.typeAnswer = 1;  // Устройство
  dialogs.deviceAnswer = DeviceFormResult{QStringLiteral("Насос 2"), 0, 1, 4, point.devices[2].paramMask};
  window.actions().DevAdd->trigger();
  ASSERT_TRUE(waitUntil([&] { return tree.topLevelItem(0)->childCount() == 4; }));
  const QString added = archiveId(point.number, point.devices[3].number, 2);
  EXPECT_TRUE(waitUntil([&] { return archivedRows(other, added) >= 2; }));
  EXPECT_TRUE(logText().contains(QStringLiteral("Команда \"Настройки БД\" из окна пользователя ")));
  EXPECT_TRUE(here.op.shown().isEmpty()) << here.op.shown().join('\n').toStdString();
}

// Restart asked from one window: the server runs again in its process, and a window in a
// process of its own attaches anew by itself and goes on.
TEST_F(AttachTest, AWindowProcessAttachesAgainAfterTheServerRestarts) {
  const auto attached = [&] { return logText().count(QStringLiteral("Окно оператора подключено")); };
  QProcess window;
  startWindow(window);
  ASSERT_TRUE(waitFor([&] { return attached() == 1; }));
  WindowHere here(socketPath());
  ASSERT_TRUE(here.connected) << here.client.error().toStdString();
  ASSERT_TRUE(here.open());
  manager.clear();
  here.window->actions().Restart->trigger();
  ASSERT_TRUE(waitUntil([&] { return !here.lostReason.isEmpty(); }));
  ASSERT_TRUE(manager.waitForLine("READY=1", kProcessWaitMs)) << server.readAllStandardError().toStdString();
  EXPECT_TRUE(waitFor([&] { return attached() == 3; })) << logText().toStdString();
  EXPECT_EQ(window.state(), QProcess::Running) << window.readAllStandardError().toStdString();
  EXPECT_EQ(terminate(window), 0);
}

// A window process stopped for half a minute: the line is polled on as before, the server's
// queue for the window is bounded, and once the window is closed the server polls on.
TEST_F(AttachTest, AStoppedWindowCostsThePollingNothingAndClosingItLeavesTheServerPolling) {
  QProcess window;
  startWindow(window);
  ASSERT_TRUE(waitFor([&] { return logText().contains(QStringLiteral("Окно оператора подключено")); }));
  ::kill(static_cast<pid_t>(window.processId()), SIGSTOP);
  const double stopped = sim::monotonicMsecs();
  QThread::sleep(30);
  const double resumed = sim::monotonicMsecs();
  ::kill(static_cast<pid_t>(window.processId()), SIGCONT);
  const sim::GapSummary gaps = sim::summarizeGaps(sim::readRequests(record), stopped, resumed);
  // A request every 0.1 s: about 300 in the 30 s, none far apart.
  EXPECT_GT(gaps.requests, 250u);
  EXPECT_LT(gaps.maxMs, 1000.0);

  EXPECT_EQ(terminate(window), 0);
  EXPECT_EQ(server.state(), QProcess::Running);
  const std::size_t before = requestsNow();
  EXPECT_TRUE(waitFor([&] { return requestsNow() > before + 20; }));
  EXPECT_TRUE(waitFor([&] { return logText().contains(QStringLiteral("Окно оператора закрыто")); }));
}

// The server archives ten cycles a second, so that every item soon has closed blocks and an
// open one.
class AttachedChartsTest : public AttachTest {
 protected:
  AttachedChartsTest() {
    dbPeriodMs = 100;
    createArchive(folder.file(QStringLiteral("data.fdb")), QStringLiteral("SYSDBA"), QStringLiteral("vaultpass"));
    settings.writeText(ini::General, ini::DbFileName, folder.file(QStringLiteral("data.fdb")));
  }
};

// A window in another process reads a parameter's rows while the server writes them: the
// newest come from the server's writer over the channel, and the chart's rows are VALS's rows as
// of a commit. The server may publish a commit just after VALS shows it, so the chart may lack
// the one newest cycle VALS showed just before; it never holds a row VALS does not.
TEST_F(AttachedChartsTest, AWindowElsewhereTakesTheNewestRowsFromTheServerAndReadsWhatValsHolds) {
  WindowHere here(socketPath());
  ASSERT_TRUE(here.connected) << here.client.error().toStdString();
  ASSERT_TRUE(here.open());
  const ConnectionPoint& point = here.window->configuration().points[0];
  const QString level = archiveId(point.number, point.devices[1].number, 1);
  const std::unique_ptr<TrendQuery> query = here.window->chartsQuery().another();
  ArchiveSettings archive;
  ASSERT_TRUE(waitUntil([&] {
    archive = query->settings();
    return query->connected() && !archive.dbFileName.isEmpty();
  }));
  // More rows than a block holds: some lie in closed blocks, the newest in the writer's memory.
  ASSERT_TRUE(waitUntil([&] { return valsRows(archive, level).size() > kItemBlockRows + 10; }, 60000));
  const int answered = here.window->newestRows().answered();
  for (int round = 0; round < 6; ++round) {
    const std::vector<TrendRow> before = valsRows(archive, level);
    std::vector<TrendRow> chart;
    ASSERT_TRUE(readAsTheCharts(*query, archive, level, chart)) << round;
    const std::vector<TrendRow> after = valsRows(archive, level);
    EXPECT_GE(chart.size() + 1, before.size()) << round;
    EXPECT_TRUE(startsWith(after, chart)) << round << ": " << chart.size() << " rows of " << after.size();
    waitUntil([] { return false; }, 130);  // the next read lands elsewhere in the open block
  }
  EXPECT_GE(here.window->newestRows().answered() - answered, 6);

  // The server gone, the window reads VALS.
  EXPECT_EQ(terminate(server), 0);
  ASSERT_TRUE(waitUntil([&] { return !here.lostReason.isEmpty(); }));
  const std::vector<TrendRow> vals = valsRows(archive, level);
  std::vector<TrendRow> chart;
  ASSERT_TRUE(readAsTheCharts(*query, archive, level, chart));
  EXPECT_TRUE(chart.size() == vals.size() && startsWith(vals, chart))
      << chart.size() << " rows against " << vals.size();
}

// Root may run a window as another user: one in none of the operators' groups is refused by
// its credentials even where the socket's mode would let it in.
TEST_F(AttachTest, AUserOutsideTheOperatorsGroupsIsRefused) {
  if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
    GTEST_SKIP() << "running as another user needs root and setpriv";
  for (const QString& path : {folder.path(), windowSession.path(), folder.file(QStringLiteral("run"))})
    ::chmod(QFile::encodeName(path).constData(), 0777);
  ::chmod(QFile::encodeName(socketPath()).constData(), 0777);
  QProcess window;
  QProcessEnvironment session;
  session.insert(QStringLiteral("XDG_RUNTIME_DIR"), windowSession.path());
  prepare(window, {}, session);
  window.setArguments(QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), program()});
  window.setProgram(QStringLiteral("setpriv"));
  window.start();
  EXPECT_EQ(finish(window), 0);
  const QString errors = QString::fromUtf8(window.readAllStandardError());
  EXPECT_TRUE(errors.contains(QStringLiteral("Нет доступа к работающему серверу"))) << errors.toStdString();
  EXPECT_TRUE(waitFor([&] { return logText().contains(QStringLiteral("отказано в подключении")); }));
  EXPECT_EQ(server.state(), QProcess::Running);
}

}  // namespace
}  // namespace kvel::test
