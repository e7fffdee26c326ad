#pragma once

#include "app/ImageList.h"
#include "app/MainActions.h"
#include "app/MainLayout.h"
#include "config/TreeSelection.h"
#include "remote/ChannelMessages.h"

#include <QMainWindow>

#include <memory>

class QLabel;

namespace kvel {

class ArchiveTrendQuery;
class ChannelNewestRows;
class Clock;
class Configuration;
class EditingDialogs;
class MainStatusBar;
class NullLogSink;
class Operator;
class TimerFactory;
class TrendCharts;
class TrendQuery;
struct DeviceCatalog;

namespace channel {
class ChannelClient;
}

inline constexpr const char16_t* kAttachedMark = u" — окно работающего сервера";

// The main window of a server that runs in another process (as a service): the same tree,
// list, charts, status bar and about box, filled from the server's channel. Closing it
// leaves the server running.
class AttachedWindow final : public QMainWindow {
  Q_OBJECT

 public:
  AttachedWindow(channel::ChannelClient& client, Operator& op, const Clock& clock, TimerFactory& timers);
  ~AttachedWindow() override;

  const MainActions& actions() const { return m_actions; }
  const MainLayout& views() const { return m_views; }
  MainStatusBar& statusPanels() { return *m_statusBar; }
  const Configuration& configuration() const { return *m_configuration; }
  // The server's status line as the window shows it.
  QString serverStatusText() const;
  // What the charts read through, and where they take the newest rows (tests read beside them).
  TrendQuery& chartsQuery();
  const ChannelNewestRows& newestRows() const { return *m_newestRows; }

  // The editing dialogs the commands show; tests answer them.
  void setEditingDialogs(std::unique_ptr<EditingDialogs> dialogs);

  // The channel is back after the server restarted; the site it sends replaces the old one.
  void reattached();
  void FileExitExecute();
  void HelpAboutExecute();
  void DBOptiosExecute();

 Q_SIGNALS:
  // The window is to close; the server goes on unless it was asked to stop.
  void closeRequested();
  // The server stopped or the channel broke.
  void serverLost(const QString& reason);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void connectActions();
  // AttachedCommands.cpp: the commands the server runs with the answers given here.
  void connectCommands();
  void runEditing(channel::CommandKind kind);
  void runFile(channel::CommandKind kind);
  void send(channel::CommandKind kind, TreeSelection selection, const QVariantList& answers);
  void showSite(const channel::SiteImage& site);
  void showValues(const channel::ValuesUpdate& values);
  void refreshViews();
  void updateTitle();
  void lose(const QString& reason);

  channel::ChannelClient& m_client;
  Operator& m_operator;
  ImageList m_images;
  MainActions m_actions{this, m_images};
  MainLayout m_views;
  MainStatusBar* m_statusBar = nullptr;
  QLabel* m_serverStatus = nullptr;
  std::unique_ptr<Configuration> m_configuration;
  std::unique_ptr<DeviceCatalog> m_catalog;
  std::unique_ptr<EditingDialogs> m_dialogs;
  std::unique_ptr<NullLogSink> m_chartLog;
  std::unique_ptr<ChannelNewestRows> m_newestRows;
  std::unique_ptr<ArchiveTrendQuery> m_trendQuery;
  std::unique_ptr<TrendCharts> m_charts;
  channel::SiteImage m_site;
  std::vector<channel::PointState> m_points;
  channel::ServerStatus m_status;
  QString m_lostReason;
};

}  // namespace kvel
