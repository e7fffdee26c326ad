/*
 * Turns the devices menu's Add, Edit and Delete into changes of the configuration model. Each
 * entry point pauses polling, checks the tree selection against the current counts, asks the
 * dialogs object for input, and applies the answer through the model's append and remove calls or
 * by editing records in place. Answers are range-checked again before any index reaches the model.
 * Each change of a point or device ends in showChange, which rebuilds the tree on the affected
 * node and marks the model modified. Groups are only appended and do not go through showChange.
 */
#include "config/EditingCommands.h"

#include "config/Configuration.h"
#include "config/ConfigurationCommandsHost.h"
#include "config/DeviceCatalog.h"
#include "config/EditingDialogs.h"
#include "config/EditingRequests.h"
#include "config/FixedName.h"
#include "config/PollPeriod.h"
#include "core/Operator.h"
#include "core/Win1251.h"

namespace kvel {
namespace {

const QString kPointItem = QStringLiteral("Адаптер");
const QString kDeviceItem = QStringLiteral("Устройство");
const QString kGroupItem = QStringLiteral("Группа");

// Polling stays stopped while a command runs and starts again however the command ends.
class PollingPause {
 public:
  // Being tied to scope, the restart also happens on each early return.
  explicit PollingPause(ConfigurationHost& host) : m_host(host) { m_host.StopPolling(); }
  ~PollingPause() { m_host.StartPolling(); }
  PollingPause(const PollingPause&) = delete;
  PollingPause& operator=(const PollingPause&) = delete;

 private:
  ConfigurationHost& m_host;
};

QString quoted(const QString& text) { return u'"' + text + u'"'; }

int indexOfPort(const QStringList& ports, const QString& port) {
  for (int i = 0; i < ports.size(); ++i) {
    if (ports[i].compare(port, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

}  // namespace

EditingCommands::EditingCommands(Configuration& configuration, const DeviceCatalog& catalog,
                                 ConfigurationCommandsHost& host, Operator& op, EditingDialogs& dialogs)
    : m_configuration(configuration), m_catalog(catalog), m_host(host), m_operator(op), m_dialogs(dialogs) {}

void EditingCommands::DevAddExecute(TreeSelection selection) {
  const PollingPause pause(m_host);
  selection = validated(selection);
  // A point can always be added. A device is offered only once a point exists, and a group only
  // once the first point has a device. A selected device preselects the device entry.
  TypeSelectionRequest request{{kPointItem}, 0};
  if (m_configuration.pointCount > 0) {
    request.items.append(kDeviceItem);
    if (m_configuration.points[0].deviceCount > 0) request.items.append(kGroupItem);
    if (selection.isDevice()) request.selected = 1;
  }
  const std::optional<int> chosen = m_dialogs.showTypeSelection(request);
  // A cancelled dialog or an index outside the list offered does nothing.
  if (!chosen || *chosen < 0 || *chosen >= request.items.size()) return;
  const QString& item = request.items[*chosen];
  // The branch is chosen by the item's text, not its position, because the list's length varies.
  if (item == kPointItem)
    addPoint();
  else if (item == kDeviceItem)
    addDevice(selection);
  else
    addGroup();
}

void EditingCommands::DevEditExecute(TreeSelection selection) {
  const PollingPause pause(m_host);
  selection = validated(selection);
  if (selection.isPoint())
    editPoint(selection.point);
  else if (selection.isDevice())
    editDevice(selection.point, selection.device);
}

void EditingCommands::DevDeleteExecute(TreeSelection selection) {
  const PollingPause pause(m_host);
  selection = validated(selection);
  if (!selection.isEmpty()) deleteNode(selection);
}

void EditingCommands::addPoint() {
  if (m_configuration.pointCount >= kMaxPoints) {
    m_operator.inform(QStringLiteral("Достигнуто максимальное количество точек подключения."));
    return;
  }
  PointFormRequest request;
  request.ports = freePorts(m_configuration, m_machinePorts);
  if (request.ports.isEmpty()) {
    m_operator.inform(QStringLiteral("Отсутствуют свободные коммуникационные порты."));
    return;
  }
  request.caption = QStringLiteral("Добавление адаптера");
  // The default name numbers the new point after the existing ones; with 2 points it ends in 3.
  request.name = QStringLiteral("Адаптер_%1").arg(m_configuration.pointCount + 1);
  request.periodText = proposedPeriodText();
  const std::optional<PointFormResult> result = m_dialogs.showPointForm(request);
  if (!result) return;
  const std::optional<float> period = confirmedPeriod(*result);
  if (!period) return;
  // The count is read before the append, so it becomes the new point's index.
  const int pointIndex = m_configuration.pointCount;
  m_configuration.appendPoint(result->name, storablePortName(result->portName), *period, result->enabled ? 1 : 0);
  showChange(pointIndex, -1);
}

void EditingCommands::addDevice(TreeSelection selection) {
  DeviceFormRequest request = deviceFormRequest(m_configuration, m_catalog);
  request.caption = QStringLiteral("Добавление устройства");
  request.name = kDeviceItem;
  // A selected device preselects its own point; otherwise the first point is preselected.
  request.selectedPoint = selection.isDevice() ? selection.point : 0;
  request.selectedType = request.types.empty() ? -1 : 0;
  const std::optional<DeviceFormResult> result = m_dialogs.showDeviceForm(request);
  // Any answer with a point or type outside the current model is dropped. Here, unlike editing, a
  // missing type is not accepted.
  if (!result || result->pointIndex < 0 || result->pointIndex >= m_configuration.pointCount || result->typeIndex < 0 ||
      result->typeIndex >= static_cast<int>(request.types.size()))
    return;
  if (pointIsFull(result->pointIndex)) return;
  ConnectionPoint& point = m_configuration.points[result->pointIndex];
  // The device count is taken before the append, so it is the new device's index for the tree.
  const int deviceIndex = point.deviceCount;
  m_configuration.appendDevice(result->pointIndex, result->name, static_cast<std::uint8_t>(result->typeIndex),
                               result->address, result->paramMask);
  showChange(result->pointIndex, deviceIndex);
}

void EditingCommands::addGroup() {
  if (m_configuration.groupCount >= kMaxGroups) {
    m_operator.inform(QStringLiteral("Достигнуто максимальное количество групп."));
    return;
  }
  GroupFormRequest request{QStringLiteral("Добавление группы параметров"), QStringLiteral("Группа"),
                           groupLines(m_configuration, m_catalog)};
  const std::optional<GroupFormResult> result = m_dialogs.showGroupForm(request);
  // Groups live in memory only: nothing to show, nothing to save.
  if (result) m_configuration.appendGroup(result->members);
}

void EditingCommands::editPoint(int pointIndex) {
  ConnectionPoint& point = m_configuration.points[pointIndex];
  // The port's stored bytes are decoded once so they can be compared with the names in the list.
  const QString ownPort = fromWin1251(fixedAnsi(point.portName));
  PointFormRequest request;
  request.caption = QStringLiteral("Изменение адаптера");
  request.name = fixedName(point.name);
  request.ports = freePorts(m_configuration, m_machinePorts, pointIndex);
  // Listed even when the machine has lost it, so that an edit never moves the point unasked.
  request.selectedPort = indexOfPort(request.ports, ownPort);
  if (request.selectedPort < 0) {
    // The point's own port goes first and is preselected.
    request.ports.prepend(ownPort);
    request.selectedPort = 0;
  }
  request.periodText = periodText(point.pollPeriod);
  request.enabled = point.enabled != 0;
  const std::optional<PointFormResult> result = m_dialogs.showPointForm(request);
  if (!result) return;
  const std::optional<float> period = confirmedPeriod(*result);
  if (!period) return;
  setFixedName(point.name, result->name);
  // An unchanged port keeps its stored bytes exactly; only a newly picked name is converted.
  setFixedAnsi(point.portName,
               result->portName == ownPort ? fixedAnsi(point.portName) : storablePortName(result->portName));
  // Every edit resets the serial settings to the fixed codes and restarts the point's polling
  // index at zero.
  point.baudRate = kBaudRateCode;
  point.dataBits = kDataBitsCode;
  point.parity = kParityCode;
  point.stopBits = kStopBitsCode;
  point.pollPeriod = *period;
  point.pollIndex = 0;
  point.enabled = result->enabled ? 1 : 0;
  showChange(pointIndex, -1);
}

void EditingCommands::editDevice(int pointIndex, int deviceIndex) {
  Device& device = m_configuration.points[pointIndex].devices[deviceIndex];
  DeviceFormRequest request = deviceFormRequest(m_configuration, m_catalog);
  request.caption = QStringLiteral("Изменение устройства");
  request.name = fixedName(device.name);
  request.selectedPoint = pointIndex;
  // A type the catalog no longer holds is shown as none and kept unless another is picked.
  request.selectedType = device.typeIndex < static_cast<int>(request.types.size()) ? device.typeIndex : -1;
  request.checkedMask = device.paramMask;
  // The editing context lets the dialog list this device's own address as free on its point.
  request.editing = DeviceEditContext{pointIndex, device.address};
  const std::optional<DeviceFormResult> result = m_dialogs.showDeviceForm(request);
  // A type index of -1 is allowed here and means the stored type is kept.
  if (!result || result->pointIndex < 0 || result->pointIndex >= m_configuration.pointCount ||
      result->typeIndex >= static_cast<int>(request.types.size()))
    return;
  const auto typeIndex = result->typeIndex >= 0 ? static_cast<std::uint8_t>(result->typeIndex) : device.typeIndex;
  if (result->pointIndex == pointIndex) {
    setFixedName(device.name, result->name);
    device.typeIndex = typeIndex;
    device.address = result->address;
    device.paramMask = result->paramMask;
    showChange(pointIndex, deviceIndex);
    return;
  }
  // Another point: the device goes to its end and the devices behind it move up.
  if (pointIsFull(result->pointIndex)) return;
  const int movedIndex = m_configuration.points[result->pointIndex].deviceCount;
  m_configuration.appendDevice(result->pointIndex, result->name, typeIndex, result->address, result->paramMask);
  m_configuration.removeDevice(pointIndex, deviceIndex);
  showChange(result->pointIndex, movedIndex);
}

void EditingCommands::deleteNode(TreeSelection selection) {
  const ConnectionPoint& point = m_configuration.points[selection.point];
  const QString caption = selection.isPoint() ? fixedName(point.name) : fixedName(point.devices[selection.device].name);
  // Every deletion needs the operator's confirmation. A point with devices attached asks a second
  // time.
  if (!m_operator.ask(QStringLiteral("Вы действительно желаете удалить ") + quoted(caption) + u'?')) return;
  if (selection.isPoint()) {
    if (point.deviceCount > 0 &&
        !m_operator.ask(QStringLiteral("К адаптеру ") + quoted(fixedName(point.name)) +
                        QStringLiteral(" подключены устройства.\nПродолжить операцию удаления?")))
      return;
    m_configuration.removePoint(selection.point);
    // The parameter list is cleared on deletion only, before the tree is rebuilt.
    m_host.ClearParameterList();
    // The point before the removed one is selected. Removing the first point passes -1, which
    // selects nothing.
    showChange(selection.point - 1, -1);
  } else {
    m_configuration.removeDevice(selection.point, selection.device);
    m_host.ClearParameterList();
    // The device before the removed one is selected. Removing the first device passes -1 as the
    // device.
    showChange(selection.point, selection.device - 1);
  }
}

std::optional<float> EditingCommands::confirmedPeriod(const PointFormResult& result) {
  const std::optional<float> period = readPeriod(result.periodText);
  if (!period) m_operator.showError(QStringLiteral("'%1' is not a valid floating point value").arg(result.periodText));
  return period;
}

bool EditingCommands::pointIsFull(int pointIndex) {
  if (m_configuration.points[pointIndex].deviceCount < kMaxDevices) return false;
  m_operator.inform(QStringLiteral("Достигнуто максимальное количество устройств."));
  return true;
}

TreeSelection EditingCommands::validated(TreeSelection selection) const {
  // A point outside the points in use, or a device past its point's count, makes the selection
  // empty. Any negative device becomes -1. For example, {2,5} with 3 devices on point 2 gives
  // none, and {1,-7} gives {1,-1}.
  if (selection.point < 0 || selection.point >= m_configuration.pointCount) return {};
  if (selection.device >= m_configuration.points[selection.point].deviceCount) return {};
  return selection.device < 0 ? TreeSelection{selection.point, -1} : selection;
}

void EditingCommands::showChange(int pointIndex, int deviceIndex) {
  m_host.RebuildTree(pointIndex, deviceIndex);
  // The flag is set before UpdateTitle, so the title shows the change as unsaved.
  m_configuration.modified = true;
  m_host.EnableRestart();
  m_host.UpdateTitle();
}

}  // namespace kvel
