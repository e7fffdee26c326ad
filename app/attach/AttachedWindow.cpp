/*
 * Shows a server that runs in another process in a main window. Site images from the channel
 * rebuild the configuration, catalog, tree and list. Value updates patch device values and point
 * states, but only for the current revision, and a lost channel is marked in the title and status.
 * The charts read the archive directly, using the database settings from the latest status, and
 * take the newest rows through the channel. Closing or exiting only emits closeRequested, after
 * offering to stop the server.
 */
#include "app/attach/AttachedWindow.h"

#include "app/AboutBox.h"
#include "app/ApplicationTitle.h"
#include "app/ConfigTree.h"
#include "app/MainStatusBar.h"
#include "app/ParameterList.h"
#include "app/ParameterRows.h"
#include "app/WindowTitle.h"
#include "app/attach/ChannelNewestRows.h"
#include "archive/ArchiveTrendQuery.h"
#include "charts/TrendChartArea.h"
#include "charts/TrendCharts.h"
#include "charts/TrendToolBar.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "config/DeviceCatalog.h"
#include "config/FormEditingDialogs.h"
#include "core/LogSink.h"
#include "core/Operator.h"
#include "remote/CatalogImage.h"
#include "remote/ChannelClient.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>

namespace kvel {

AttachedWindow::AttachedWindow(channel::ChannelClient& client, Operator& op, const Clock& clock, TimerFactory& timers)
    : m_client(client),
      m_operator(op),
      m_configuration(std::make_unique<Configuration>()),
      m_catalog(std::make_unique<DeviceCatalog>()),
      m_dialogs(std::make_unique<FormEditingDialogs>(op, this)),
      m_chartLog(std::make_unique<NullLogSink>()),
      m_newestRows(std::make_unique<ChannelNewestRows>(client)) {
  // The layout, actions and views must exist before the status bar, charts and connections below
  // use them.
  m_views = buildMainWindow(*this, m_actions, m_images);
  // The panels read the last stored status through these lambdas, so they show whatever showValues
  // kept most recently.
  m_statusBar =
      new MainStatusBar([this] { return m_status.archiveConnected; }, [this] { return m_status.waitingRows; }, this);
  m_serverStatus = new QLabel(m_statusBar);
  m_statusBar->addPermanentWidget(m_serverStatus);
  setStatusBar(m_statusBar);
  // The charts read the archive themselves, with the settings the server reports, and take the
  // newest rows, which only the server's writer holds outside VALS, from the server.
  m_trendQuery = std::make_unique<ArchiveTrendQuery>(
      [this] {
        ArchiveSettings settings;
        settings.dbFileName = m_status.dbFileName;
        settings.dbUserName = m_status.dbUserName;
        settings.dbPassword = m_status.dbPassword;
        return settings;
      },
      [this] { return m_status.archiveConnected; }, m_newestRows.get());
  m_charts =
      std::make_unique<TrendCharts>(*m_views.Charts, *m_views.ChartBar, *m_trendQuery, *m_chartLog, clock, timers, op);
  connectActions();
  connect(&m_client, &channel::ChannelClient::siteReceived, this, &AttachedWindow::showSite);
  connect(&m_client, &channel::ChannelClient::valuesReceived, this, &AttachedWindow::showValues);
  connect(&m_client, &channel::ChannelClient::lost, this, &AttachedWindow::lose);
  // The charts start before any site arrives and follow the list's ticked rows as they change.
  m_charts->StartGraphExecute();
  updateTitle();
}

// The charts' readers may be waiting for the server: they end at once and read VALS.
AttachedWindow::~AttachedWindow() { m_newestRows->stop(); }

TrendQuery& AttachedWindow::chartsQuery() { return *m_trendQuery; }

void AttachedWindow::connectActions() {
  const auto on = [this](QAction* action, auto handler) { connect(action, &QAction::triggered, this, handler); };
  on(m_actions.FileExit, [this] { FileExitExecute(); });
  on(m_actions.HelpAbout, [this] { HelpAboutExecute(); });
  // Ticking a row in the list changes which rows the charts draw.
  connect(m_views.List, &QAbstractItemView::clicked, this, [this] { m_charts->ListClick(m_views.List->tickedRows()); });
  connect(m_views.Tree, &QTreeWidget::itemSelectionChanged, this, [this] {
    m_views.List->fill(*m_configuration, *m_catalog, ConfigTree::nodeOf(m_views.Tree->selectedNodeItem()));
    m_charts->ListClick(m_views.List->tickedRows());
  });
  // The tray belongs to the server's own process.
  m_actions.ShowHide->setEnabled(false);
  connectCommands();
}

void AttachedWindow::showSite(const channel::SiteImage& site) {
  // The selection is taken before the rebuild, so the rebuilt tree can be given the same point and
  // device to select.
  const TreeSelection selected = m_views.Tree->selectedNode();
  // After a failed decode the configuration is cleared, so the views show no stale points.
  if (!decodeConfiguration(site.configuration, *m_configuration)) m_configuration->clear();
  // The folder, name and flags come from the image's own fields and drive the title and Save.
  m_configuration->configDir = site.configDir;
  m_configuration->configName = site.configName;
  m_configuration->modified = site.modified;
  m_configuration->untitled = site.untitled;
  channel::decodeCatalog(site.catalog, *m_catalog);
  m_site = site;
  // Point states belong to the previous image and are dropped until the next values update.
  m_points.clear();
  m_views.List->clearRows();
  m_views.Tree->rebuild(*m_configuration, selected.point, selected.device);
  m_views.List->fill(*m_configuration, *m_catalog, m_views.Tree->selectedNode());
  m_charts->ListClick(m_views.List->tickedRows());
  updateTitle();
}

void AttachedWindow::showValues(const channel::ValuesUpdate& values) {
  // Updates for another revision are ignored, because their point, device and code indexes refer
  // to a different configuration.
  if (values.revision != m_site.revision) return;
  Configuration& configuration = *m_configuration;
  for (const channel::StoreEntry& entry : values.entries) {
    // Entries outside the current configuration are skipped; for example, point 5 is skipped when
    // only 3 points exist.
    if (entry.point >= configuration.pointCount || entry.code >= kParameterCodes) continue;
    ConnectionPoint& point = configuration.points[entry.point];
    if (entry.device >= point.deviceCount) continue;
    Device& device = point.devices[entry.device];
    device.values[entry.code] = entry.value;
    device.qualities[entry.code] = entry.quality;
    device.readTimes[entry.code] = entry.readTime;
  }
  // The answered flags arrive as one flat list in point-then-device order. Points with 2 and 3
  // devices take flags 0–1 and 2–4, and a shorter list leaves the remaining devices unchanged.
  std::size_t next = 0;
  for (int i = 0; i < configuration.pointCount; ++i)
    for (int j = 0; j < configuration.points[i].deviceCount && next < values.answered.size(); ++j)
      configuration.points[i].devices[j].answered = values.answered[next++];
  m_points = values.points;
  m_status = values.status;
  refreshViews();
}

void AttachedWindow::refreshViews() {
  m_views.Tree->refreshPictures(*m_configuration, [this](const ConnectionPoint& point) {
    // The point's index is recovered from its address within the points array. A point without a
    // reported state is drawn from a default PointState.
    const auto index = static_cast<std::size_t>(&point - m_configuration->points);
    const channel::PointState state = index < m_points.size() ? m_points[index] : channel::PointState{};
    return pointImage(state.bound, state.connected);
  });
  m_views.Tree->refreshToolTips([this](int pointIndex) {
    return static_cast<std::size_t>(pointIndex) < m_points.size() ? m_points[pointIndex].toolTip : QString();
  });
  const TreeSelection node = m_views.Tree->selectedNode();
  // The list is refreshed only while a node is selected.
  if (!node.isEmpty()) m_views.List->refresh(*m_configuration, *m_catalog, node);
  m_serverStatus->setText(serverStatusText());
  m_statusBar->update();
}

// A lost-channel reason replaces the server's status line until reattached clears it.
QString AttachedWindow::serverStatusText() const { return m_lostReason.isEmpty() ? m_status.line : m_lostReason; }

void AttachedWindow::updateTitle() {
  const WindowTitle title = composeWindowTitle(*m_configuration, QStringLiteral(KVEL_VERSION));
  // The attached mark is added to both the window and application titles, setting them apart from
  // a server's own window.
  const QString caption = title.caption + QString::fromUtf16(kAttachedMark);
  setWindowTitle(caption);
  setApplicationTitle(caption);
  const bool mayChange = m_client.hello().mayChange;
  // Each action needs the greeting's permission; DevEdit and DevDelete also need at least one
  // point.
  m_actions.FileSave->setEnabled(mayChange && title.fileSaveEnabled);
  m_actions.DevEdit->setEnabled(mayChange && m_configuration->pointCount > 0);
  m_actions.DevDelete->setEnabled(mayChange && m_configuration->pointCount > 0);
}

void AttachedWindow::setEditingDialogs(std::unique_ptr<EditingDialogs> dialogs) { m_dialogs = std::move(dialogs); }

void AttachedWindow::FileExitExecute() {
  // The stop question is asked only while the channel is up and changes are allowed. Whatever the
  // answer, the window then asks to close.
  if (m_lostReason.isEmpty() && m_client.hello().mayChange &&
      m_operator.ask(QStringLiteral("Остановить и сервер?\n(Нет — закрыть только окно, сервер продолжит работу)"))) {
    channel::CommandRequest request;
    request.kind = channel::CommandKind::StopServer;
    request.revision = m_site.revision;
    m_client.send(request);
  }
  Q_EMIT closeRequested();
}

void AttachedWindow::HelpAboutExecute() { showAboutBox(m_images.icon(ImageGood), this); }

void AttachedWindow::closeEvent(QCloseEvent* event) {
  // The close is accepted at once; what follows is up to whoever handles closeRequested.
  event->accept();
  Q_EMIT closeRequested();
}

void AttachedWindow::reattached() {
  // Clearing the reason first lets serverStatusText return the server's own line again.
  m_lostReason.clear();
  updateTitle();
  m_serverStatus->setText(serverStatusText());
}

void AttachedWindow::lose(const QString& reason) {
  m_lostReason = reason;
  m_serverStatus->setText(reason);
  // The reason is appended to the current title, and the next updateTitle replaces the whole
  // title.
  setWindowTitle(windowTitle() + QStringLiteral(" (") + reason + u')');
  Q_EMIT serverLost(reason);
}

}  // namespace kvel
