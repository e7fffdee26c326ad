#pragma once

#include "config/EditingDialogs.h"

class QWidget;

namespace kvel {

class Operator;

// The editing dialogs as real windows, modal and centred on the main window.
class FormEditingDialogs final : public EditingDialogs {
 public:
  FormEditingDialogs(Operator& op, QWidget* mainWindow);

  std::optional<int> showTypeSelection(const TypeSelectionRequest& request) override;
  std::optional<PointFormResult> showPointForm(const PointFormRequest& request) override;
  std::optional<DeviceFormResult> showDeviceForm(const DeviceFormRequest& request) override;
  std::optional<GroupFormResult> showGroupForm(const GroupFormRequest& request) override;

 private:
  Operator& m_operator;
  QWidget* m_mainWindow = nullptr;
};

}  // namespace kvel
