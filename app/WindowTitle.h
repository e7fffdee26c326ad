#pragma once

#include <QString>

namespace kvel {

class Configuration;

inline constexpr const char* kProductName = "KVEL Quorralink";

struct WindowTitle {
  QString caption;  // also the application title
  bool fileSaveEnabled = false;
};

// The caption names the configuration and the compiled-in version and marks unsaved changes;
// Save is offered for a non-empty configuration that is changed or has no file yet.
WindowTitle composeWindowTitle(const Configuration& configuration, const QString& version);

}  // namespace kvel
