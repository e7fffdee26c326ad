#pragma once

#include <QString>

namespace kvel {

class Configuration;
class ConfigurationCommandsHost;
class ConfigurationFile;
class Operator;
struct FileDialogRequest;

// The question AskToSaveChanges puts to the operator.
inline constexpr const char16_t* kSaveChangesQuestion = u"Текущая конфигурация не сохранена.\nСохранить?";

// The file dialogs of the commands, by title.
inline constexpr const char16_t* kOpenDialogTitle = u"Открыть файл конфигурации";
inline constexpr const char16_t* kSaveDialogTitle = u"Сохранить файл конфигурации";
inline constexpr const char16_t* kSaveAsDialogTitle = u"Сохранить файл конфигурации как...";
FileDialogRequest configurationFileDialog(const char16_t* title, const QString& directory);

// New, Open, Save and Save as of the file menu, the question about unsaved changes, and
// the choice of the configuration at start-up.
class FileCommands {
 public:
  FileCommands(Configuration& configuration, ConfigurationFile& file, ConfigurationCommandsHost& host, Operator& op);

  void FileCreateExecute();
  void FileOpenExecute();
  void FileSaveExecute();
  void FileSaveAsExecute();

  // Offers to save a changed configuration that has points; Yes saves as FileSaveExecute
  // does. There is no way to cancel the caller: New, Open, Restart, Exit and the end of the
  // session go on either way.
  void AskToSaveChanges();

  // Opens the file named by the command line or by the settings, or starts a new
  // configuration when there is none; at start-up, before the serial ports exist.
  void OpenAtStartUp(const QString& path);

 private:
  FileDialogRequest fileDialog(const char16_t* title) const;

  Configuration& m_configuration;
  ConfigurationFile& m_file;
  ConfigurationCommandsHost& m_host;
  Operator& m_operator;
};

}  // namespace kvel
