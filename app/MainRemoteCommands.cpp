#include "app/Main.h"

#include "config/ConfigurationFile.h"
#include "config/EditingCommands.h"
#include "config/FileCommands.h"

namespace kvel {

// The same commands as the window's own, over the same model and host; only the operator
// and the dialogs are the attached window's answers.
void TMainForm::runEditingCommand(Operator& op, EditingDialogs& dialogs,
                                  const std::function<void(EditingCommands&)>& command) {
  EditingCommands commands(*m_configuration, *m_catalog, *this, op, dialogs);
  commands.setMachinePorts(machinePorts());
  command(commands);
}

void TMainForm::runFileCommand(Operator& op, const std::function<void(FileCommands&)>& command) {
  ConfigurationFile file(*m_configuration, *this, op);
  FileCommands commands(*m_configuration, file, *this, op);
  command(commands);
}

const QStringList& TMainForm::machinePorts() const { return m_editingCommands->machinePorts(); }

}  // namespace kvel
