#pragma once

#include "config/Configuration.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kvel {

// What the editing commands put into their dialogs and take out of them: plain values, so
// that the commands never touch a widget and tests can answer in place of the operator.

struct TypeSelectionRequest {
  QStringList items;
  int selected = 0;
};

struct PointFormRequest {
  QString caption;
  QString name;
  QStringList ports;
  int selectedPort = 0;
  QString periodText;
  bool enabled = true;
};

struct PointFormResult {
  QString name;
  QString portName;
  QString periodText;  // read by the command, which reports a text it cannot read
  bool enabled = true;
};

struct DevicePointChoice {
  QString caption;                          // name, " (", port name, ")"
  std::vector<std::uint8_t> usedAddresses;  // by the point's devices
};

struct DeviceTypeChoice {
  QString name;
  std::uint32_t paramMask = 0;
};

// The device being edited: its own address counts as free on its own point.
struct DeviceEditContext {
  int editPoint = 0;
  int editAddress = 0;
};

struct DeviceFormRequest {
  QString caption;
  QString name;
  std::vector<DevicePointChoice> points;
  int selectedPoint = 0;
  std::vector<DeviceTypeChoice> types;
  int selectedType = -1;       // -1: none, for a type the catalog does not hold
  QStringList parameterNames;  // one per parameter code
  std::uint32_t checkedMask = 0;
  std::optional<DeviceEditContext> editing;
};

struct DeviceFormResult {
  QString name;  // at most the length of a record's name
  int pointIndex = 0;
  int typeIndex = -1;  // -1: the operator picked no type
  std::uint8_t address = 0;
  std::uint32_t paramMask = 0;
};

struct GroupLine {
  QString text;  // point name, ".", device name, ".", parameter name
  GroupMember member;
};

struct GroupFormRequest {
  QString caption;
  QString name;
  std::vector<GroupLine> lines;
};

struct GroupFormResult {
  QString name;
  std::vector<GroupMember> members;  // the checked lines, in list order
};

// Shows the four editing dialogs modally; an empty answer means Cancel or Escape.
class EditingDialogs {
 public:
  virtual ~EditingDialogs() = default;
  // The index of the chosen item.
  virtual std::optional<int> showTypeSelection(const TypeSelectionRequest& request) = 0;
  virtual std::optional<PointFormResult> showPointForm(const PointFormRequest& request) = 0;
  virtual std::optional<DeviceFormResult> showDeviceForm(const DeviceFormRequest& request) = 0;
  virtual std::optional<GroupFormResult> showGroupForm(const GroupFormRequest& request) = 0;
};

}  // namespace kvel
