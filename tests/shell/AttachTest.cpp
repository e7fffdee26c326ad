#include "app/ConfigTree.h"
#include "app/DemoSetup.h"
#include "app/IniFile.h"
#include "app/ParameterList.h"
#include "app/attach/AttachedWindow.h"
#include "app/attach/SiteChannel.h"
#include "core/Clock.h"
#include "core/Timer.h"
#include "core/Win1251.h"
#include "remote/ChannelClient.h"
#include "tests/shell/MainWindowFixture.h"
#include "tests/shell/NotifySocket.h"
#include "tests/shell/ProcessFixture.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "config/FixedName.h"
#include "tests/config_commands/ScriptedDialogs.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/SimulatorProcess.h"
#include "tools/simulator/RequestTimes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

namespace kvel::test {
namespace {

constexpr float kPollSeconds = 0.1f;

// The server as the service runs it: offscreen, told to the service manager, logging, on a
// simulated line polled every tenth of a second; windows attach to it from other sessions.
class AttachTest : public ProcessFixture {
 protected:
  UnattendedOperator silent{false};
  IniFile settings{folder.file(QStringLiteral("kvel.ini")), silent};
  QString record = folder.file(QStringLiteral("requests.txt"));
  SimulatorProcess simulator{{QStringLiteral("--record"), record, QStringLiteral("--device"), QStringLiteral("1 const 20"),
                              QStringLiteral("--device"), QStringLiteral("2 const 30"), QStringLiteral("--device"),
                              QStringLiteral("3 const 7")}};
  NotifySocket manager{runtime.file(QStringLiteral("notify"))};
  QProcess server;
  TempFolder windowSession;

  void SetUp() override {
    ProcessFixture::SetUp();
    ASSERT_FALSE(simulator.path().isEmpty());
    settings.writeInteger(QStringLiteral("OPCUA"), QStringLiteral("PORT"), freePort());
    settings.writeInteger(QStringLiteral("GENERAL"), QStringLiteral("LOG"), 1);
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
    for (const QString& name : log.entryList(QDir::Files)) text += fromWin1251(folder.read(QStringLiteral("log/") + name));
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
  channel::ChannelClient client;
  ASSERT_TRUE(client.connectTo(socketPath(), kProcessWaitMs)) << client.error().toStdString();
  ScriptedOperator op;
  SystemClock clock;
  QtTimerFactory timers;
  AttachedWindow window(client, op, clock, timers);
  QString lostReason;
  QObject::connect(&window, &AttachedWindow::serverLost, [&](const QString& reason) { lostReason = reason; });
  client.start();
  window.show();
  EXPECT_TRUE(window.windowTitle().endsWith(QString::fromUtf16(kAttachedMark))) << window.windowTitle().toStdString();

  ConfigTree& tree = *window.views().Tree;
  ASSERT_TRUE(waitUntil([&] { return tree.topLevelItemCount() == 1 && tree.topLevelItem(0)->childCount() == 3; }));
  // Gauge 2 ("Резервуар 2") answers 30 plus the code: level (1) and temperature (2).
  tree.setCurrentItem(tree.topLevelItem(0)->child(1));
  const ParameterList& list = *window.views().List;
  ASSERT_TRUE(waitUntil([&] { return list.rowCount() == 2 && list.item(0, ParameterList::ValueColumn)->text() == "31.000"; }))
      << (list.rowCount() ? list.item(0, ParameterList::ValueColumn)->text().toStdString() : "no rows");
  EXPECT_EQ(list.item(1, ParameterList::ValueColumn)->text(), "32.000");
  const QString firstTime = list.item(0, ParameterList::TimeColumn)->text();
  // A read a second later shows a later time (the list shows seconds).
  EXPECT_TRUE(waitUntil([&] { return list.item(0, ParameterList::TimeColumn)->text() != firstTime; }, 5000));
  EXPECT_TRUE(tree.topLevelItem(0)->toolTip(0).contains(QStringLiteral("Запросов отправлено")));
  EXPECT_TRUE(window.serverStatusText().startsWith(QStringLiteral("Опрос: линий 1 из 1"))) << window.serverStatusText().toStdString();

  EXPECT_EQ(terminate(server), 0);
  ASSERT_TRUE(waitUntil([&] { return !lostReason.isEmpty(); }));
  EXPECT_EQ(lostReason, QStringLiteral("Сервер остановлен"));
  EXPECT_EQ(window.serverStatusText(), QStringLiteral("Сервер остановлен"));
  EXPECT_TRUE(op.errors().isEmpty());
}

// Commands of the window are run by the server: a new poll period and a new gauge reach the
// line, and Save writes them to the server's configuration file.
TEST_F(AttachTest, EditsMadeInTheWindowAreAppliedAndSavedByTheServer) {
  channel::ChannelClient client;
  ASSERT_TRUE(client.connectTo(socketPath(), kProcessWaitMs)) << client.error().toStdString();
  ASSERT_TRUE(client.hello().mayChange);
  ScriptedOperator op;
  SystemClock clock;
  QtTimerFactory timers;
  AttachedWindow window(client, op, clock, timers);
  auto owned = std::make_unique<ScriptedDialogs>();
  ScriptedDialogs& dialogs = *owned;
  window.setEditingDialogs(std::move(owned));
  client.start();
  window.show();
  ConfigTree& tree = *window.views().Tree;
  ASSERT_TRUE(waitUntil([&] { return tree.topLevelItemCount() == 1 && tree.topLevelItem(0)->childCount() == 3; }));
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
  EXPECT_TRUE(op.shown().isEmpty()) << op.shown().join('\n').toStdString();
  EXPECT_TRUE(logText().contains(QStringLiteral("Команда \"Добавить\" из окна пользователя ")));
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
