#pragma once

#include <QString>

namespace kvel {

class Configuration;
class ConfigurationHost;
class Operator;

// Reads and writes the configuration held by the main window.
class ConfigurationFile {
 public:
  ConfigurationFile(Configuration& configuration, ConfigurationHost& host, Operator& op);

  // A file that cannot be read changes nothing at all; a file that is not a configuration
  // leaves the model empty. Either way of reading ends with polling started again.
  void LoadConfiguration(const QString& path);
  // Goes through a temporary file in the same folder, so a failed write keeps the old file.
  // Polling goes on meanwhile.
  void SaveConfiguration(const QString& path);

 private:
  Configuration& m_configuration;
  ConfigurationHost& m_host;
  Operator& m_operator;
};

}  // namespace kvel
