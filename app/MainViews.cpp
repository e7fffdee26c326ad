/*
 * Keeps the main window's views in step with the configuration and the poll scheduler.
 * StartPolling and StopPolling bracket changes to the configuration. UpdateTitle and RebuildTree
 * reflect the configuration in the title, the actions and the tree. The OPC timer publishes the
 * configuration, then refreshes the MQTT panel, the tree pictures, the tree tool tips and the
 * list.
 */
#include "app/Main.h"

#include "acquisition/PollScheduler.h"
#include "acquisition/StoreFeed.h"
#include "app/ApplicationTitle.h"
#include "app/ConfigTree.h"
#include "app/IniFile.h"
#include "app/LineDiagnosticsText.h"
#include "app/MainStatusBar.h"
#include "app/ParameterList.h"
#include "app/ParameterRows.h"
#include "app/StoreItemChanges.h"
#include "app/WindowTitle.h"
#include "charts/TrendCharts.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "mqtt/SparkplugPublisher.h"
#include "mqtt/SparkplugTopology.h"
#include "opc/COPCServer.h"

#include <QAction>

namespace kvel {

void TMainForm::StopPolling() { m_scheduler->StopPolling(); }

void TMainForm::StartPolling() {
  m_scheduler->StartPolling();
  // After polling restarts, the item-change follower is pointed at the current configuration and
  // feed generation.
  m_itemChanges->follow(*m_configuration, m_feed->generation());
  // New, Open and every edit come through here: the publisher's gauges follow.
  if (m_mqtt->status().running)
    m_mqtt->setTopology(
        buildSparkplugTopology(*m_configuration, *m_catalog, m_feed->generation(), m_env.clock.utcMSecsSinceEpoch()));
}

void TMainForm::UpdateTitle() {
  const WindowTitle title = composeWindowTitle(*m_configuration, QStringLiteral(KVEL_VERSION));
  // The same caption goes to the window and to the application title.
  setWindowTitle(title.caption);
  setApplicationTitle(title.caption);
  // Save is enabled or disabled by the same composition that builds the caption.
  m_actions.FileSave->setEnabled(title.fileSaveEnabled);
  Q_EMIT siteChanged();
}

// The charts follow the list's ticks: with its rows gone (a new or another configuration, a
// deleted node), no row is left to untick, so their series go too.
void TMainForm::ClearParameterList() {
  m_views.List->clearRows();
  if (m_charts) m_charts->ListClick({});
}

void TMainForm::RebuildTree(int pointIndex, int deviceIndex) {
  // With no connection points there is nothing to edit or delete, so both actions are disabled.
  const bool hasPoints = m_configuration->pointCount > 0;
  m_actions.DevEdit->setEnabled(hasPoints);
  m_actions.DevDelete->setEnabled(hasPoints);
  m_views.Tree->rebuild(*m_configuration, pointIndex, deviceIndex);
  // If the rebuild left nothing selected, the list and its chart series are cleared.
  if (!m_views.Tree->selectedNodeItem()) ClearParameterList();
  Q_EMIT siteChanged();
}

void TMainForm::WriteMainCfg(const QString& path) { m_settingsFile->writeText(ini::General, ini::MainCfg, path); }

void TMainForm::EnableRestart() { m_actions.Restart->setEnabled(true); }

TreeSelection TMainForm::selectedNode() const { return m_views.Tree->selectedNode(); }

void TMainForm::FillParameterList(const QTreeWidgetItem* node) {
  m_views.List->fill(*m_configuration, *m_catalog, ConfigTree::nodeOf(node));
}

void TMainForm::OPCTimerTimer() {
  m_opcServer->publish(*m_configuration);
  refreshViews();
}

// Skipped while hidden: tree and list keep their last state until shown again.
void TMainForm::refreshViews() {
  // The MQTT panel is updated even while the window is hidden.
  m_statusBar->setMqttState(mqttStateText());
  if (m_hidden) return;
  m_views.Tree->refreshPictures(*m_configuration, [this](const ConnectionPoint& p) { return pointPicture(p); });
  m_views.Tree->refreshToolTips([this](int pointIndex) { return lineToolTip(pointIndex); });
  const TreeSelection node = selectedNode();
  // With no node selected, the list keeps its rows unchanged.
  if (!node.isEmpty()) m_views.List->refresh(*m_configuration, *m_catalog, node);
}

QString TMainForm::lineToolTip(int pointIndex) const {
  return lineDiagnosticsText(m_scheduler->diagnostics().diagnostics(pointIndex), locale());
}

ImageIndex TMainForm::pointPicture(const ConnectionPoint& point) const {
  // No port gives the no-port picture, and a missing port also counts as not connected.
  return pointImage(point.port != nullptr, point.port && point.port->Connected());
}

}  // namespace kvel
