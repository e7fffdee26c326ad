#pragma once

#include "config/TreeSelection.h"

#include <QStringList>

#include <optional>

namespace kvel {

class Configuration;
class ConfigurationCommandsHost;
class EditingDialogs;
class Operator;
struct DeviceCatalog;
struct PointFormResult;

// Add, Edit and Delete of the devices menu. Each runs with polling stopped and starts it
// again on every way out; every change of a point or a device is shown in the tree, marks
// the configuration modified and enables Restart.
class EditingCommands {
 public:
  EditingCommands(Configuration& configuration, const DeviceCatalog& catalog, ConfigurationCommandsHost& host,
                  Operator& op, EditingDialogs& dialogs);

  // The machine's serial ports, in the order the port lists show them.
  void setMachinePorts(QStringList ports) { m_machinePorts = std::move(ports); }
  const QStringList& machinePorts() const { return m_machinePorts; }

  void DevAddExecute(TreeSelection selection);
  void DevEditExecute(TreeSelection selection);
  void DevDeleteExecute(TreeSelection selection);

 private:
  void addPoint();
  void addDevice(TreeSelection selection);
  void addGroup();
  void editPoint(int pointIndex);
  void editDevice(int pointIndex, int deviceIndex);
  void deleteNode(TreeSelection selection);
  // The period of a confirmed point dialog; reports a text that is not a valid period.
  std::optional<float> confirmedPeriod(const PointFormResult& result);
  bool pointIsFull(int pointIndex);
  // A selection that names records no longer in use counts as none.
  TreeSelection validated(TreeSelection selection) const;
  void showChange(int pointIndex, int deviceIndex);

  Configuration& m_configuration;
  const DeviceCatalog& m_catalog;
  ConfigurationCommandsHost& m_host;
  Operator& m_operator;
  EditingDialogs& m_dialogs;
  QStringList m_machinePorts;
};

}  // namespace kvel
