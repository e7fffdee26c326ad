/*
 * Runs the main window's life. The constructor builds the views, status bar and tray, creates the
 * subsystems and wires them together with callbacks, then calls FormCreate. FormCreate takes the
 * start-up steps in a fixed order: settings, charts, database connection, log, archive writer and
 * purge, configuration, catalog, serial ports, tree, OPC server, MQTT and finally polling. Each
 * guarded step goes through runStartupStep, which shows a failure and stops only on a stop
 * request. Destruction stops the timers, saves the graph period, closes the exclusive resources
 * and releases the rest.
 */
#include "app/Main.h"

#include "acquisition/EnumComPorts.h"
#include "acquisition/PollScheduler.h"
#include "acquisition/StoreFeed.h"
#include "app/CatalogReader.h"
#include "app/ConfigTree.h"
#include "app/DiagnosticLog.h"
#include "app/IniFile.h"
#include "app/MainStatusBar.h"
#include "app/MqttIni.h"
#include "app/ParameterList.h"
#include "app/ProcessArguments.h"
#include "app/StateLog.h"
#include "app/StoreItemChanges.h"
#include "app/TrayIcon.h"
#include "app/WindowTitle.h"
#include "archive/ArchiveHistoryReader.h"
#include "archive/ArchiveTrendQuery.h"
#include "archive/ArchiveWriter.h"
#include "charts/TrendChartArea.h"
#include "charts/TrendCharts.h"
#include "charts/TrendToolBar.h"
#include "config/Configuration.h"
#include "config/ConfigurationFile.h"
#include "config/DeviceCatalog.h"
#include "config/EditingCommands.h"
#include "config/FileCommands.h"
#include "config/FormEditingDialogs.h"
#include "core/Clock.h"
#include "core/Operator.h"
#include "core/Timer.h"
#include "mqtt/SparkplugPublisher.h"
#include "opc/COPCServer.h"
#include "opc/ItemArchiveIds.h"

#include <QAction>
#include <QDir>
#include <QSysInfo>

#include <exception>

namespace kvel {
namespace {

// Publication runs every second and the archive purge every hour.
constexpr int kPublicationMs = 1000;
constexpr int kPurgeMs = 3600000;
// Changes held for the feed's readers: over a minute of a full-capacity site's answers.
constexpr std::size_t kFeedCapacity = 8192;

std::unique_ptr<Timer> makeTimer(TimerFactory& timers, int intervalMs, std::function<void()> handler) {
  std::unique_ptr<Timer> timer = timers.createTimer();
  timer->setInterval(intervalMs);
  timer->setHandler(std::move(handler));
  return timer;
}

ArchiveSettings archiveSettingsOf(const Settings& s) {
  return {s.dbFileName, s.dbUserName, s.dbPassword, s.archivePeriodMs, s.archiveDepth};
}

}  // namespace

// A failed step is reported and the sequence goes on, so the server never half-starts. A stop
// ends the sequence: the shutdown steps then run for what was started.
template <typename Step>
bool TMainForm::runStartupStep(Step&& step) {
  // A stop is checked before the step, so a step is skipped once a stop has come, and again after
  // it, so a stop raised inside the step ends the sequence. Exceptions not derived from
  // std::exception are not caught here.
  if (m_env.stopRequested()) return false;
  try {
    step();
  } catch (const std::exception& error) {
    m_env.op.showError(QString::fromLocal8Bit(error.what()));
  }
  return !m_env.stopRequested();
}

TMainForm::TMainForm(ProgramEnvironment environment)
    : m_env(std::move(environment)),
      m_log(std::make_unique<DiagnosticLog>(m_env.clock)),
      m_mqttLog(std::make_unique<StateLog>(*m_log, m_env.stateToJournal)),
      m_configuration(std::make_unique<Configuration>()),
      m_catalog(std::make_unique<DeviceCatalog>()) {
  m_views = buildMainWindow(*this, m_actions, m_images);
  // Both callbacks test m_archive because the status bar exists before createSubsystems makes the
  // writer.
  m_statusBar = new MainStatusBar([this] { return m_archive && m_archive->dbConnected(); },
                                  [this] { return m_archive ? m_archive->waitingRows() : 0; }, this);
  setStatusBar(m_statusBar);
  m_tray = new TrayIcon(m_actions, m_images.icon(ImageGood), this);
  if (m_env.trayAvailable()) m_tray->show();
  // The environment gets the log here and nullptr in the destructor, so it never holds a dangling
  // pointer.
  m_env.logAvailable(m_log.get());
  setWindowTitle(QStringLiteral("Новая - %1 (beta)").arg(QLatin1String(kProductName)));
  createSubsystems();
  connectActions();
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
  m_env.logAvailable(nullptr);
}

void TMainForm::createSubsystems() {
  Operator& op = m_env.op;
  m_settingsFile = std::make_unique<IniFile>(QDir(m_env.programDir).filePath(kSettingsFileName), op);
  m_configurationFile = std::make_unique<ConfigurationFile>(*m_configuration, *this, op);
  m_fileCommands = std::make_unique<FileCommands>(*m_configuration, *m_configurationFile, *this, op);
  m_editingDialogs = std::make_unique<FormEditingDialogs>(op, this);
  m_editingCommands = std::make_unique<EditingCommands>(*m_configuration, *m_catalog, *this, op, *m_editingDialogs);
  m_archive = std::make_unique<ArchiveWriter>(*m_configuration, m_env.clock, *m_log);
  m_archive->setStatusHintHandler([this](const QString& text) { m_statusBar->setArchiveMessage(text); });
  m_historyReader = std::make_unique<ArchiveHistoryReader>();
  m_historyReader->setNewestRows(&m_archive->newestRows());
  // Each change of the archive's state also passes its settings on to the history reader, so
  // history reads follow a reconfigured database.
  m_archive->setStateHandler([this] {
    m_statusBar->archiveStateChanged();
    m_historyReader->setSettings(m_archive->settings());
  });
  m_trendQuery = std::make_unique<ArchiveTrendQuery>(*m_archive);
  m_charts = std::make_unique<TrendCharts>(*m_views.Charts, *m_views.ChartBar, *m_trendQuery, *m_log, m_env.clock,
                                           m_env.timers, op);
  m_opcTimer = makeTimer(m_env.timers, kPublicationMs, [this] { OPCTimerTimer(); });
  // An interval of 0 is only a starting value; FormCreate sets the real period from the settings.
  m_dbWrite = makeTimer(m_env.timers, 0, [this] { m_archive->DBWriteTimer(); });
  m_dbErase = makeTimer(m_env.timers, kPurgeMs, [this] { m_archive->DBEraseTimer(); });
  m_feed = std::make_unique<StoreFeed>(kFeedCapacity);
  m_scheduler = std::make_unique<PollScheduler>(*m_configuration, m_serialPorts, m_env.timers, m_env.clock, *m_log,
                                                m_archive.get(), [this](bool on) { m_opcTimer->setEnabled(on); });
  // Client reads see the store as of the last answer, not of the last publication.
  m_scheduler->setStoreChanged([this] {
    if (m_opcServer) m_opcServer->refreshReadState(*m_configuration);
  });
  m_scheduler->setFeed(m_feed.get());
  m_itemChanges = std::make_unique<StoreItemChanges>(*m_feed);
  m_mqtt = std::make_unique<SparkplugPublisher>(*m_feed, m_scheduler->diagnostics(), m_env.clock, *m_mqttLog);
}

void TMainForm::FormCreate() {
  Operator& op = m_env.op;
  // If reading throws, the error is shown and m_settings keeps the values it already had.
  if (!runStartupStep([&] { m_settings = readSettings(*m_settingsFile, m_env.programDir); })) return;
  m_scheduler->setNoAnswerLimitMs(m_settings.noAnswerLimitMs);
  // The period is clamped to the timer's int range, so 5000000000 ms becomes 2147483647 ms and a
  // negative value becomes 0. A period of 0 leaves writing off.
  m_dbWrite->setInterval(static_cast<int>(std::clamp<std::int64_t>(m_settings.archivePeriodMs, 0, INT32_MAX)));
  m_dbWrite->setEnabled(m_settings.archivePeriodMs != 0);
  if (!runStartupStep([&] { m_charts->StartGraphExecute(); })) return;
  m_archive->setSettings(archiveSettingsOf(m_settings));
  if (!runStartupStep([&] { m_archive->Connect(); })) return;
  // Restart stays disabled until EnableRestart is called.
  m_actions.Restart->setEnabled(false);
  m_hidden = false;
  m_firstPaintPending = true;
  const ProcessArguments arguments = parseProcessArguments(m_env.arguments);
  m_startHidden = arguments.startHidden;
  const QString path = arguments.configPath.isEmpty() ? m_settings.mainCfg : arguments.configPath;
  m_log->setLimits(m_settings.logLimits);
  // With logging off this step is skipped; the next guarded step still checks for a stop.
  if (m_settings.logEnabled && !runStartupStep([&] { m_log->open(m_env.programDir, op); })) return;
  // The writer starts once the log is open, so that a first failure to connect is in it.
  m_archive->start(QDir(m_env.programDir).filePath(QStringLiteral("spool")), m_settings.spoolLimitMb << 20);
  // The first purge runs at once; the timer repeats it every hour after that.
  if (!runStartupStep([&] { m_archive->DBEraseTimer(); })) return;
  m_dbErase->setEnabled(true);
  m_charts->applyGraphPeriod(m_settings.graphPeriod);
  if (!runStartupStep([&] { m_fileCommands->OpenAtStartUp(path); })) return;
  if (!runStartupStep([&] { readDeviceCatalog(*m_settingsFile, *m_catalog); })) return;
  if (!runStartupStep([&] {
        const QList<SerialPortEntry> ports = EnumComPorts(readSerialComm(*m_settingsFile), *m_log);
        // Each port passes the bytes it receives to the scheduler; the editing commands get the
        // names of the ports found.
        m_serialPorts =
            CreateSerialPorts(ports, [this](SerialLine& port, int count) { m_scheduler->PortRxChar(port, count); });
        m_editingCommands->setMachinePorts(portNames(ports));
      }))
    return;
  if (!runStartupStep([&] { RebuildTree(-1, -1); })) return;
  m_opcServer = std::make_unique<COPCServer>(m_env.clock);
  // Here, not earlier: the gauges it is handed need the catalog's parameter names.
  if (!runStartupStep([&] { startMqtt(); })) return;
  // Reached only when no stop came during start-up.
  StartPolling();
}

void TMainForm::StartInitThread() {
  m_opcServer->startInitThread(*m_configuration, *m_catalog, *m_log);
  // The items are numbered now: the endpoint may take the store's changes by them.
  m_itemChanges->follow(*m_configuration, m_feed->generation());
  ua::UaEndpointSettings settings;
  settings.port = m_env.uaPort;
  settings.listen = readOpcUaListen(*m_settingsFile, ua::loopbackAddresses());
  // The per-peer limit is read with the endpoint's total channel limit passed as its upper bound.
  settings.limits.maxChannelsPerPeer =
      readOpcUaPeerConnections(*m_settingsFile, ua::kDefaultChannelsPerPeer, settings.limits.maxChannels);
  settings.limits.maxSessionTimeoutMs = readOpcUaSessionTimeoutMs(*m_settingsFile, ua::kDefaultMaxSessionTimeoutMs);
  settings.diagnostics = &m_scheduler->diagnostics();
  settings.itemChanges = m_itemChanges.get();
  const OpcUaAccess access = readOpcUaAccess(*m_settingsFile);
  settings.allowAnonymous = access.allowAnonymous;
  settings.offerInsecure = access.offerInsecure;
  settings.pkiFolder = QDir(m_env.programDir).filePath(QStringLiteral("pki"));
  settings.usersFile = QDir(m_env.programDir).filePath(QStringLiteral("opcua-users"));
  // Refreshed here so that the endpoint's first history read uses the archive's current settings.
  m_historyReader->setSettings(m_archive->settings());
  settings.history.archive = m_historyReader.get();
  // The map is built once, at this point; a number missing from it gives an empty archive id.
  settings.history.archiveIdOfItem = [ids = itemArchiveIds(*m_configuration)](std::uint32_t number) {
    const auto found = ids.find(number);
    return found == ids.end() ? QString() : found->second;
  };
  m_uaEndpoint = std::make_unique<ua::UaEndpoint>(*m_opcServer, m_env.clock, *m_log, settings);
  // A port taken by another program leaves the server without outside clients, silently.
  if (!m_uaEndpoint->start() && m_log->isOn())
    m_log->writeLine(QStringLiteral("OPC UA: порт %1 занят").arg(m_env.uaPort));
}

void TMainForm::FormDestroy() {
  // Timers stop first so that no handler runs while the subsystems below are being closed.
  stopTimers();
  // Written before the settings file is released; a failed write is reported to the operator and
  // teardown goes on.
  m_settingsFile->writeInteger(ini::General, ini::GraphPeriod, m_charts->graphPeriod());
  closeExclusiveResources();
  m_scheduler.reset();
  m_settingsFile.reset();
  m_opcServer.reset();
}

void TMainForm::stopTimers() {
  m_scheduler->StopPolling();
  // The chart's own timer is stopped along with the window's three.
  for (Timer* timer : {m_opcTimer.get(), m_dbWrite.get(), m_dbErase.get(), &m_charts->chartTimer()})
    timer->setEnabled(false);
}

QString TMainForm::serviceStatus() const {
  int bound = 0;
  // Counts the points bound to a port: 3 of 5 gives "Опрос: линий 3 из 5".
  for (int i = 0; i < m_configuration->pointCount; ++i) bound += m_configuration->points[i].port != nullptr;
  const QString polling = isPolling()
                              ? QStringLiteral("Опрос: линий %1 из %2").arg(bound).arg(m_configuration->pointCount)
                              : QStringLiteral("Опрос остановлен");
  // Before StartInitThread there is no endpoint, so the text says no clients are accepted.
  const QString outside = m_uaEndpoint && m_uaEndpoint->isListening()
                              ? QStringLiteral("OPC UA: порт %1").arg(m_uaEndpoint->port())
                              : QStringLiteral("OPC UA: не принимает клиентов");
  const QString mqtt = mqttStateText();
  const QString archive =
      m_archive->dbConnected() ? QStringLiteral("Запись в БД включена") : QStringLiteral("Запись в БД отключена");
  return polling + QStringLiteral("; ") + outside + QStringLiteral("; ") + archive +
         (mqtt.isEmpty() ? QString() : QStringLiteral("; ") + mqtt);
}

void TMainForm::startMqtt() {
  const MqttSettings settings =
      readMqttSettings(*m_settingsFile, m_env.programDir, QSysInfo::machineHostName(), *m_mqttLog);
  // The publisher starts only when the settings switch it on; otherwise its status stays not
  // running.
  if (settings.enabled) m_mqtt->start(settings);
}

QString TMainForm::mqttStateText() const {
  const SparkplugPublisher::Status status = m_mqtt->status();
  if (!status.running) return {};
  // The queue count is added only when something is waiting.
  if (status.waiting == 0) return status.text;
  return status.text + QStringLiteral(", в очереди: %1").arg(status.waiting);
}

LogSink& TMainForm::diagnosticLog() { return *m_log; }

bool TMainForm::isPolling() const { return m_opcTimer->isEnabled(); }

void TMainForm::closeExclusiveResources() {
  stopTimers();
  m_charts->stopReading();
  m_archive->Disconnect();
  m_archive->stop();
  m_mqtt->stop();
  // Every point drops its port pointer before the table holding the ports is cleared, so no point
  // keeps a pointer into it.
  for (int i = 0; i < m_configuration->pointCount; ++i) m_configuration->points[i].port = nullptr;
  m_serialPorts.clear();
  // Reset here, ahead of m_itemChanges and m_historyReader, which it uses while it exists.
  m_uaEndpoint.reset();
  // Last: the writer's, the readers' and the endpoint's final lines are in it.
  m_log->close();
}

}  // namespace kvel
