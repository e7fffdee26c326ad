#pragma once

#include "config/ConfigurationHost.h"

namespace kvel {

// What the file and editing commands ask of the main window beyond loading and saving.
class ConfigurationCommandsHost : public ConfigurationHost {
 public:
  using ConfigurationHost::RebuildTree;
  // Rebuilds the tree and selects the given node; -1 means none.
  virtual void RebuildTree(int pointIndex, int deviceIndex) = 0;
  virtual void EnableRestart() = 0;
};

}  // namespace kvel
