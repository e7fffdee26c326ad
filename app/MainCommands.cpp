/*
 * Handles the main window's commands and window events. connectActions wires the actions, list
 * clicks, tree selection and session-end requests to handlers, most of which hand off to the file
 * or editing command objects. Closing the window only hides it to the tray, or minimises it. Exit,
 * restart, an unattended stop and session end are the ways to leave: they ask about unsaved
 * changes where an operator is present, stop the server through shutDownServer and emit
 * terminateRequested. m_hidden and m_firstPaintPending carry window state between these handlers.
 */
#include "app/Main.h"

#include "app/AboutBox.h"
#include "app/ConfigTree.h"
#include "app/IniFile.h"
#include "app/MainStatusBar.h"
#include "app/ParameterList.h"
#include "app/SingleInstanceLock.h"
#include "archive/ArchiveWriter.h"
#include "charts/DbOptionsCommand.h"
#include "charts/Db_options.h"
#include "charts/TrendCharts.h"
#include "config/EditingCommands.h"
#include "config/FileCommands.h"
#include "core/Operator.h"
#include "opc/COPCServer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QSessionManager>
#include <QStatusTipEvent>

namespace kvel {

void TMainForm::connectActions() {
  // The window is the context of each connection, so it is dropped when the window is destroyed.
  const auto on = [this](QAction* action, auto handler) { connect(action, &QAction::triggered, this, handler); };
  on(m_actions.FileCreate, [this] { m_fileCommands->FileCreateExecute(); });
  on(m_actions.FileOpen, [this] { m_fileCommands->FileOpenExecute(); });
  on(m_actions.FileSave, [this] { m_fileCommands->FileSaveExecute(); });
  on(m_actions.FileSaveAs, [this] { m_fileCommands->FileSaveAsExecute(); });
  on(m_actions.FileExit, [this] { FileExitExecute(); });
  // The selected node is read when the action fires, not when it is connected.
  on(m_actions.DevAdd, [this] { m_editingCommands->DevAddExecute(selectedNode()); });
  on(m_actions.DevEdit, [this] { m_editingCommands->DevEditExecute(selectedNode()); });
  on(m_actions.DevDelete, [this] { m_editingCommands->DevDeleteExecute(selectedNode()); });
  on(m_actions.Restart, [this] { RestartExecute(); });
  on(m_actions.ShowHide, [this] { ShowHideExecute(); });
  on(m_actions.HelpAbout, [this] { HelpAboutExecute(); });
  on(m_actions.DBOptios, [this] { DBOptiosExecute(); });
  connect(m_views.List, &QAbstractItemView::clicked, this, [this] { ListClick(); });
  connect(m_views.Tree, &QTreeWidget::itemSelectionChanged, this,
          [this] { FillParameterList(m_views.Tree->selectedNodeItem()); });
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager& manager) { OnQueryEndSession(manager); });
}

bool TMainForm::event(QEvent* event) {
  // The hint handler: every hint goes to status panel 0.
  if (event->type() == QEvent::StatusTip) {
    // Returning true marks the status tip as handled, so QMainWindow's default handling of it is
    // skipped.
    m_statusBar->setHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  // FormPaint runs only before the first paint; every paint, that one included, still goes on to
  // QMainWindow.
  if (event->type() == QEvent::Paint && m_firstPaintPending) FormPaint();
  return QMainWindow::event(event);
}

void TMainForm::FormPaint() {
  // Cleared first, so later paints skip FormPaint.
  m_firstPaintPending = false;
  // Hidden once the paint has been delivered, not from inside it.
  if (m_startHidden)
    QMetaObject::invokeMethod(
        this, [this] { hideToTray(); }, Qt::QueuedConnection);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window alive; hiding it is the only effect of closing.
  event->ignore();
  hideToTray();
}

void TMainForm::hideToTray() {
  // Without a notification area nothing could bring a hidden window back.
  if (!m_env.trayAvailable()) {
    showMinimized();
    return;
  }
  hide();
  // m_hidden is set only on a real hide. After showMinimized it stays false, so ShowHide minimises
  // again instead of restoring the window.
  m_hidden = true;
}

void TMainForm::ShowHideExecute() {
  if (!m_hidden) {
    hideToTray();
    return;
  }
  show();
  raise();
  activateWindow();
  m_hidden = false;
}

void TMainForm::RestartExecute() {
  m_fileCommands->AskToSaveChanges();
  restartProgram();
}

void TMainForm::restartProgram() {
  m_restartRequested = true;
  // The new process opens the archive, the ports and a log of its own.
  closeExclusiveResources();
  if (m_env.instanceLock) m_env.instanceLock->release();
  if (m_env.folderLock) m_env.folderLock->release();
  Q_EMIT terminateRequested();
  // The new process is started only after terminateRequested, and only if a start function was
  // given.
  if (m_env.startProgram) m_env.startProgram(m_env.programFile);
}

void TMainForm::FileExitExecute() {
  m_fileCommands->AskToSaveChanges();
  // If the operator keeps the server for its clients, the exit stops here and the program runs on.
  if (!shutDownServer(m_env.op)) return;
  Q_EMIT terminateRequested();
}

void TMainForm::EndWithoutQuestions() {
  // A stop from the service manager is the operator's yes: clients are told without asking.
  UnattendedOperator answers(true);
  // The result is not needed: the unattended operator has already agreed, and termination follows
  // anyway.
  shutDownServer(answers);
  Q_EMIT terminateRequested();
}

// The session may end unless the operator keeps the server for its attached clients.
void TMainForm::OnQueryEndSession(QSessionManager& manager) {
  m_fileCommands->AskToSaveChanges();
  // Cancelling the session manager's request keeps the session from ending.
  if (!shutDownServer(m_env.op)) manager.cancel();
}

bool TMainForm::shutDownServer(Operator& op) {
  // Absent when a stop ended the start-up before it.
  if (m_opcServer && !m_opcServer->shutdownStep(op)) return false;
  if (m_uaEndpoint) m_uaEndpoint->stop(kShutdownReason);
  return true;
}

void TMainForm::DBOptiosExecute() {
  // The question is passed in as a function, so the overload below can run with any source of
  // answers.
  DBOptiosExecute([this](const ArchiveSettings& current) { return askDbOptions(current, m_env.op, this); });
}

void TMainForm::DBOptiosExecute(const std::function<std::optional<ArchiveSettings>(const ArchiveSettings&)>& ask) {
  SettingsFileKeyWriter<IniFile> settingsFile(*m_settingsFile);
  // The first callback reports whether the charts are outside archive mode; the last two stop and
  // restart polling around the change.
  DbOptionsTargets targets{*m_archive,
                           settingsFile,
                           *m_dbWrite,
                           *m_dbErase,
                           m_charts->chartTimer(),
                           [this] { return !m_charts->archiveMode(); },
                           [this] { StopPolling(); },
                           [this] { StartPolling(); }};
  kvel::DBOptiosExecute(targets, ask);
  // Repaints the status bar, since the archive settings it reports may have changed.
  m_statusBar->update();
}

void TMainForm::ListClick() { m_charts->ListClick(m_views.List->tickedRows()); }

void TMainForm::HelpAboutExecute() { showAboutBox(m_images.icon(ImageGood), this); }

}  // namespace kvel
