#include "config/FileCommands.h"

#include "config/Configuration.h"
#include "config/ConfigurationCommandsHost.h"
#include "config/ConfigurationFile.h"
#include "core/Operator.h"

#include <QFileInfo>

namespace kvel {
namespace {

const QString kNewName = QStringLiteral("Новая");

}  // namespace

FileCommands::FileCommands(Configuration& configuration, ConfigurationFile& file, ConfigurationCommandsHost& host,
                           Operator& op)
    : m_configuration(configuration), m_file(file), m_host(host), m_operator(op) {}

void FileCommands::FileCreateExecute() {
  // Polling stays stopped: a new configuration has nothing to poll until the next edit.
  m_host.StopPolling();
  AskToSaveChanges();
  m_configuration.clear();
  m_host.ClearParameterList();
  m_host.RebuildTree();
  m_configuration.configName = kNewName;
  m_configuration.untitled = true;
  m_configuration.modified = false;
  m_host.UpdateTitle();
}

void FileCommands::FileOpenExecute() {
  AskToSaveChanges();
  const QString path = m_operator.openFileName(fileDialog(kOpenDialogTitle));
  if (path.isEmpty()) return;
  m_file.LoadConfiguration(path);
  m_host.EnableRestart();
}

void FileCommands::FileSaveExecute() {
  if (m_configuration.pointCount == 0) return;
  if (m_configuration.untitled) {
    // A cancelled dialog writes nothing: a file the operator did not choose could be one
    // that already holds another configuration.
    const QString path = m_operator.saveFileName(fileDialog(kSaveDialogTitle));
    if (!path.isEmpty()) m_file.SaveConfiguration(path);
    return;
  }
  if (m_configuration.modified)
    m_file.SaveConfiguration(m_configuration.configDir + m_configuration.configName + QStringLiteral(".cfg"));
}

void FileCommands::FileSaveAsExecute() {
  if (m_configuration.pointCount == 0) return;
  const QString path = m_operator.saveFileName(fileDialog(kSaveAsDialogTitle));
  if (!path.isEmpty()) m_file.SaveConfiguration(path);
}

void FileCommands::AskToSaveChanges() {
  if (m_configuration.modified && m_configuration.pointCount > 0 &&
      m_operator.ask(QString::fromUtf16(kSaveChangesQuestion)))
    FileSaveExecute();
}

void FileCommands::OpenAtStartUp(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    FileCreateExecute();
    return;
  }
  // A file that turns out not to be a configuration keeps its name in the title.
  const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
  m_configuration.configDir = path.left(nameStart);
  m_configuration.configName = path.mid(nameStart);
  m_configuration.configName.chop(4);
  m_file.LoadConfiguration(path);
}

FileDialogRequest configurationFileDialog(const char16_t* title, const QString& directory) {
  return {QString::fromUtf16(title), QStringLiteral("Файлы конфигурации (*.cfg)"), QStringLiteral("cfg"), directory};
}

FileDialogRequest FileCommands::fileDialog(const char16_t* title) const {
  return configurationFileDialog(title, m_configuration.configDir);
}

}  // namespace kvel
