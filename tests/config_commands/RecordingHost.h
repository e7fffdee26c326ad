/*
 * Stands in for the main window as a ConfigurationCommandsHost. Each override appends its name to
 * calls, including RebuildTree's indexes and WriteMainCfg's path, so a test can compare the whole
 * sequence of calls at once.
 */
#pragma once

#include "config/ConfigurationCommandsHost.h"

#include <QStringList>

namespace kvel::test {

// Records what the commands ask of the main window, in order, and whether polling runs.
class RecordingHost final : public ConfigurationCommandsHost {
 public:
  void StopPolling() override {
    record(QStringLiteral("StopPolling"));
    // The polling flag follows whichever of StopPolling or StartPolling came last.
    polling = false;
  }
  void StartPolling() override {
    record(QStringLiteral("StartPolling"));
    polling = true;
  }
  void UpdateTitle() override { record(QStringLiteral("UpdateTitle")); }
  void ClearParameterList() override { record(QStringLiteral("ClearParameterList")); }
  void RebuildTree() override { record(QStringLiteral("RebuildTree")); }
  // Recorded with its indexes, e.g. "RebuildTree(0,-1)", so it is told apart from the call without
  // arguments.
  void RebuildTree(int pointIndex, int deviceIndex) override {
    record(QStringLiteral("RebuildTree(%1,%2)").arg(pointIndex).arg(deviceIndex));
  }
  void WriteMainCfg(const QString& path) override { record(QStringLiteral("WriteMainCfg ") + path); }
  void EnableRestart() override { record(QStringLiteral("EnableRestart")); }

  void record(const QString& call) { calls.append(call); }

  QStringList calls;
  // Starts true, as if polling were already running before the first command.
  bool polling = true;
};

}  // namespace kvel::test
