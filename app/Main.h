#pragma once

#include "acquisition/SerialPortTable.h"
#include "app/ImageList.h"
#include "app/MainActions.h"
#include "app/MainLayout.h"
#include "app/ProgramEnvironment.h"
#include "app/Settings.h"
#include "archive/ArchiveSettings.h"
#include "config/ConfigurationCommandsHost.h"
#include "config/TreeSelection.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class QSessionManager;
class QTreeWidgetItem;

namespace kvel {

class ArchiveHistoryReader;
class ArchiveWriter;
class ArchiveTrendQuery;
class COPCServer;
class Configuration;
class ConfigurationFile;
class DiagnosticLog;
class EditingCommands;
class EditingDialogs;
class FileCommands;
class IniFile;
class LogSink;
class MainStatusBar;
class Operator;
class PollScheduler;
class SparkplugPublisher;
class StateLog;
class StoreFeed;
class StoreItemChanges;
class Timer;
class TrayIcon;
class TrendCharts;
struct ConnectionPoint;
struct DeviceCatalog;

// The main window owns the whole server for the life of the process: settings, catalog,
// configuration, serial ports, polling, publication, archive and log. Its creation runs the
// start-up sequence; its destruction ends everything in order.
class TMainForm final : public QMainWindow, public ConfigurationCommandsHost {
  Q_OBJECT

 public:
  explicit TMainForm(ProgramEnvironment environment);
  ~TMainForm() override;

  // ConfigurationCommandsHost
  void StopPolling() override;
  void StartPolling() override;
  void UpdateTitle() override;
  void ClearParameterList() override;
  void RebuildTree() override { RebuildTree(-1, -1); }
  void RebuildTree(int pointIndex, int deviceIndex) override;
  void WriteMainCfg(const QString& path) override;
  void EnableRestart() override;

  // Starts TInitThread, which builds the OPC address space while the message loop runs.
  void StartInitThread();
  void FillParameterList(const QTreeWidgetItem* node);
  void OPCTimerTimer();
  void ShowHideExecute();
  void RestartExecute();
  void FileExitExecute();
  void HelpAboutExecute();
  void DBOptiosExecute();
  void ListClick();
  // A service manager's stop: nothing is asked and nothing saved; clients are told.
  void EndWithoutQuestions();
  // Restart once the question about unsaved changes has been answered.
  void restartProgram();
  bool restartRequested() const { return m_restartRequested; }
  // The commands of a window attached from another process, with the answers its operator
  // gave there (MainRemoteCommands.cpp).
  void runEditingCommand(Operator& op, EditingDialogs& dialogs, const std::function<void(EditingCommands&)>& command);
  void runFileCommand(Operator& op, const std::function<void(FileCommands&)>& command);
  void DBOptiosExecute(const std::function<std::optional<ArchiveSettings>(const ArchiveSettings&)>& ask);
  const QStringList& machinePorts() const;

  bool isHiddenToTray() const { return m_hidden; }
  // One line for the service manager: polling, the outside endpoint and the archive.
  QString serviceStatus() const;
  bool isPolling() const;
  // The diagnostics of a point's line, as its tree node's tool tip shows them.
  QString lineToolTip(int pointIndex) const;
  Configuration& configuration() { return *m_configuration; }
  const DeviceCatalog& catalog() const { return *m_catalog; }
  const Settings& settings() const { return m_settings; }
  const MainActions& actions() const { return m_actions; }
  const MainLayout& views() const { return m_views; }
  MainStatusBar& statusPanels() { return *m_statusBar; }
  const SerialPortTable& serialPorts() const { return m_serialPorts; }
  ArchiveWriter& archive() { return *m_archive; }
  LogSink& diagnosticLog();
  TrendCharts& charts() { return *m_charts; }
  COPCServer& opcServer() { return *m_opcServer; }
  const SparkplugPublisher& mqtt() const { return *m_mqtt; }
  // Null until StartInitThread().
  const ua::UaEndpoint* uaEndpoint() const { return m_uaEndpoint.get(); }

 Q_SIGNALS:
  // Exit, Restart and a stop: the message loop is to end after the current message.
  void terminateRequested();
  // The configuration, its name or its modified mark has changed.
  void siteChanged();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Main.cpp: life
  void createSubsystems();
  // Runs one start-up step unless a stop has come; false once it has.
  template <typename Step>
  bool runStartupStep(Step&& step);
  void FormCreate();
  void FormPaint();
  void FormDestroy();
  void stopTimers();
  // What a new process of the program needs for itself: log, archive, serial ports and the
  // port of the outside OPC endpoint.
  void closeExclusiveResources();
  // The Sparkplug publication, when kvel.ini switches it on.
  void startMqtt();
  // The panel and the service line: nothing while MQTT is off.
  QString mqttStateText() const;
  // MainCommands.cpp: the commands of the window and the tray
  void connectActions();
  void OnQueryEndSession(QSessionManager& manager);
  void hideToTray();
  // The server shutdown step; the outside endpoint closes with it.
  bool shutDownServer(Operator& op);
  // MainViews.cpp: tree, list, title and status
  void refreshViews();
  ImageIndex pointPicture(const ConnectionPoint& point) const;
  TreeSelection selectedNode() const;

  ProgramEnvironment m_env;
  ImageList m_images;
  MainActions m_actions{this, m_images};
  MainLayout m_views;
  MainStatusBar* m_statusBar = nullptr;
  TrayIcon* m_tray = nullptr;

  std::unique_ptr<IniFile> m_settingsFile;
  Settings m_settings;
  std::unique_ptr<DiagnosticLog> m_log;
  std::unique_ptr<StateLog> m_mqttLog;  // the MQTT lines, for the journal too
  std::unique_ptr<Configuration> m_configuration;
  std::unique_ptr<DeviceCatalog> m_catalog;
  std::unique_ptr<ConfigurationFile> m_configurationFile;
  std::unique_ptr<FileCommands> m_fileCommands;
  std::unique_ptr<EditingDialogs> m_editingDialogs;
  std::unique_ptr<EditingCommands> m_editingCommands;
  std::unique_ptr<ArchiveWriter> m_archive;
  std::unique_ptr<ArchiveTrendQuery> m_trendQuery;
  std::unique_ptr<TrendCharts> m_charts;
  SerialPortTable m_serialPorts;
  std::unique_ptr<StoreFeed> m_feed;
  std::unique_ptr<StoreItemChanges> m_itemChanges;  // outlives the endpoint that takes from it
  std::unique_ptr<PollScheduler> m_scheduler;
  std::unique_ptr<SparkplugPublisher> m_mqtt;
  std::unique_ptr<COPCServer> m_opcServer;
  std::unique_ptr<ArchiveHistoryReader> m_historyReader;  // outlives the endpoint that reads through it
  std::unique_ptr<ua::UaEndpoint> m_uaEndpoint;
  std::unique_ptr<Timer> m_opcTimer;
  std::unique_ptr<Timer> m_dbWrite;
  std::unique_ptr<Timer> m_dbErase;

  bool m_hidden = false;
  bool m_restartRequested = false;
  bool m_firstPaintPending = true;
  bool m_startHidden = false;
};

}  // namespace kvel
