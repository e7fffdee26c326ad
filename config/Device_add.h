#pragma once

#include "config/EditingDialogs.h"
#include "config/Limits.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace kvel {

class Operator;

// The device dialog, for adding and for editing a device. OK is usable exactly while at
// least one parameter is checked.
class TDeviceAddForm : public QDialog {
  Q_OBJECT

 public:
  TDeviceAddForm(const DeviceFormRequest& request, Operator& op, QWidget* parent = nullptr);

  DeviceFormResult answer() const;

  // Lists the addresses free on the chosen point, keeping the one shown so far if it is free.
  void PointComboChange();
  // Shows the boxes of the chosen type, all unchecked.
  void TypeComboChange();
  void Button1Click();

  QLineEdit* NameEdit = nullptr;
  QComboBox* PointCombo = nullptr;
  QComboBox* TypeCombo = nullptr;
  QComboBox* AddrCombo = nullptr;
  QGroupBox* ParamGroup = nullptr;
  std::array<QCheckBox*, kParameterCodes> ParamBoxes{};  // box k for parameter code k
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

 private:
  void createParamBoxes(const QStringList& names);
  void ParamBoxClick();
  bool anyParamChecked() const;

  Operator& m_operator;
  std::vector<DevicePointChoice> m_points;
  std::vector<DeviceTypeChoice> m_types;
  std::optional<DeviceEditContext> m_editing;
};

}  // namespace kvel
