#pragma once

#include <QString>

namespace kvel {

// What loading and saving a configuration file asks of the rest of the program; the main
// window implements it.
class ConfigurationHost {
 public:
  virtual ~ConfigurationHost() = default;
  virtual void StopPolling() = 0;
  virtual void StartPolling() = 0;
  virtual void UpdateTitle() = 0;
  virtual void ClearParameterList() = 0;
  // With no remembered selection.
  virtual void RebuildTree() = 0;
  // GENERAL/MAIN_CFG of the settings file, the path exactly as given.
  virtual void WriteMainCfg(const QString& path) = 0;
};

}  // namespace kvel
