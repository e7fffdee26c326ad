#pragma once

#include <QString>
#include <QStringList>

namespace kvel {

struct ProcessArguments {
  QString configPath;  // empty: take the last configuration from the settings file
  bool startHidden = false;
};

// The arguments after the program path, in order: the last "-f:" names the configuration
// file; an argument with "EMBED" as its characters 2 to 6 (COM's -Embedding) starts hidden.
ProcessArguments parseProcessArguments(const QStringList& arguments);

}  // namespace kvel
