/*
 * Wires the window's editing, file, archive-options and restart actions to commands that the
 * server runs. Each handler collects the operator's answers here through an AnswerRecorder and
 * passes them to send() with the command kind and the tree selection. Editing commands are first
 * rehearsed on a decoded copy of the server's configuration, with a host whose every hook does
 * nothing. This lets their dialogs be shown and answered locally, and an unchanged copy sends
 * nothing. Messages returned in a command's result are passed to the operator one by one.
 */
#include "app/attach/AttachedWindow.h"

#include "app/ConfigTree.h"
#include "app/attach/CommandAnswers.h"
#include "charts/Db_options.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "config/ConfigurationCommandsHost.h"
#include "config/DeviceCatalog.h"
#include "config/EditingCommands.h"
#include "config/FileCommands.h"
#include "core/Operator.h"
#include "remote/ChannelClient.h"

#include <QAction>

namespace kvel {
namespace {

// The window's run of an editing command changes a copy that nothing else sees.
class CopyHost final : public ConfigurationCommandsHost {
 public:
  void StopPolling() override {}
  void StartPolling() override {}
  void UpdateTitle() override {}
  void ClearParameterList() override {}
  void RebuildTree() override {}
  void RebuildTree(int, int) override {}
  void WriteMainCfg(const QString&) override {}
  void EnableRestart() override {}
};

}  // namespace

void AttachedWindow::connectCommands() {
  using Kind = channel::CommandKind;
  // Every action wired through on is disabled when the greeting withholds change, but its handler
  // is still connected.
  const bool mayChange = m_client.hello().mayChange;
  const auto on = [this, mayChange](QAction* action, auto handler) {
    action->setEnabled(mayChange);
    connect(action, &QAction::triggered, this, handler);
  };
  on(m_actions.DevAdd, [this] { runEditing(Kind::DevAdd); });
  on(m_actions.DevEdit, [this] { runEditing(Kind::DevEdit); });
  on(m_actions.DevDelete, [this] { runEditing(Kind::DevDelete); });
  on(m_actions.FileCreate, [this] { runFile(Kind::FileCreate); });
  on(m_actions.FileOpen, [this] { runFile(Kind::FileOpen); });
  on(m_actions.FileSave, [this] { runFile(Kind::FileSave); });
  on(m_actions.FileSaveAs, [this] { runFile(Kind::FileSaveAs); });
  on(m_actions.DBOptios, [this] { DBOptiosExecute(); });
  on(m_actions.Restart, [this] { runFile(Kind::Restart); });
  connect(&m_client, &channel::ChannelClient::resultReceived, this, [this](const channel::CommandResult& result) {
    for (const QString& message : result.messages) m_operator.inform(message);
  });
}

void AttachedWindow::runEditing(channel::CommandKind kind) {
  auto copy = std::make_unique<Configuration>();
  // If the image fails to decode, the rehearsal starts from an empty configuration.
  if (!decodeConfiguration(m_site.configuration, *copy)) copy->clear();
  // The encoding taken before the run is the reference for telling whether the command changed
  // anything.
  const QByteArray before = encodeConfiguration(*copy);
  CopyHost host;
  // The recorder shows the set editing dialogs and keeps each answer in the order asked, with a
  // null value when no dialogs are set.
  AnswerRecorder answers(m_operator, m_dialogs.get());
  EditingCommands commands(*copy, *m_catalog, host, answers, answers);
  commands.setMachinePorts(m_site.machinePorts);
  const TreeSelection selection = m_views.Tree->selectedNode();
  // Only these three kinds run anything; any other kind ends at the comparison below.
  if (kind == channel::CommandKind::DevAdd) commands.DevAddExecute(selection);
  if (kind == channel::CommandKind::DevEdit) commands.DevEditExecute(selection);
  if (kind == channel::CommandKind::DevDelete) commands.DevDeleteExecute(selection);
  // A cancelled command changes nothing, and the server need not pause its polling for it.
  // Groups live in memory only, outside the image.
  if (encodeConfiguration(*copy) == before && !copy->modified && copy->groupCount == 0) return;
  send(kind, selection, answers.answers());
}

// The questions and dialogs of the file commands, in the order the server's run asks them.
void AttachedWindow::runFile(channel::CommandKind kind) {
  using Kind = channel::CommandKind;
  // Questions are decided against the window's own configuration, which showSite keeps in step
  // with the server's image.
  const Configuration& site = *m_configuration;
  AnswerRecorder answers(m_operator);
  // A file name is asked only for a non-empty untitled configuration; a titled one needs none from
  // here.
  const auto saveAnswers = [&] {
    if (site.pointCount > 0 && site.untitled)
      answers.saveFileName(configurationFileDialog(kSaveDialogTitle, site.configDir));
  };
  const auto askToSave = [&] {
    // The short-circuit order sets what is recorded: the question only for unsaved changes in a
    // non-empty configuration, and the file name only after a yes.
    if (site.modified && site.pointCount > 0 && answers.ask(QString::fromUtf16(kSaveChangesQuestion))) saveAnswers();
  };
  switch (kind) {
    case Kind::FileCreate: askToSave(); break;
    case Kind::FileOpen:
      askToSave();
      answers.openFileName(configurationFileDialog(kOpenDialogTitle, site.configDir));
      break;
    case Kind::FileSave: saveAnswers(); break;
    case Kind::Restart: askToSave(); break;
    case Kind::FileSaveAs:
      if (site.pointCount == 0) return;
      // A Save As dialog left with an empty name sends nothing.
      if (answers.saveFileName(configurationFileDialog(kSaveAsDialogTitle, site.configDir)).isEmpty()) return;
      break;
    default: return;
  }
  send(kind, {}, answers.answers());
}

void AttachedWindow::DBOptiosExecute() {
  const ArchiveSettings current{m_status.dbFileName, m_status.dbUserName, m_status.dbPassword, m_status.archivePeriodMs,
                                m_status.archiveDepth};
  // An empty result means the dialog was cancelled, and no command is sent.
  const std::optional<ArchiveSettings> chosen = askDbOptions(current, m_operator, this);
  if (!chosen) return;
  AnswerRecorder answers(m_operator);
  answers.recordDbOptions(chosen);
  send(channel::CommandKind::DbOptions, {}, answers.answers());
}

void AttachedWindow::send(channel::CommandKind kind, TreeSelection selection, const QVariantList& answers) {
  // The site revision travels with the selection's point and device indexes and the recorded
  // answers, tying them to the image the window showed.
  m_client.send({0, kind, m_site.revision, selection.point, selection.device, answers});
}

}  // namespace kvel
