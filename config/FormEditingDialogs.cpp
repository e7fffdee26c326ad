/*
 * Adapts each dialog request to its form: the form is built on the stack as a child of the main
 * window, run modally with exec, and read before it goes out of scope.
 */
#include "config/FormEditingDialogs.h"

#include "config/Device_add.h"
#include "config/Group_add.h"
#include "config/Point_add.h"
#include "config/Type_select.h"

namespace kvel {

FormEditingDialogs::FormEditingDialogs(Operator& op, QWidget* mainWindow) : m_operator(op), m_mainWindow(mainWindow) {}

std::optional<int> FormEditingDialogs::showTypeSelection(const TypeSelectionRequest& request) {
  TTypeSelctionForm form(request, m_mainWindow);
  // Any result other than Accepted, such as Cancel or closing the window, gives the empty answer.
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.chosenIndex();
}

std::optional<PointFormResult> FormEditingDialogs::showPointForm(const PointFormRequest& request) {
  TPointAddForm form(request, m_mainWindow);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.answer();
}

std::optional<DeviceFormResult> FormEditingDialogs::showDeviceForm(const DeviceFormRequest& request) {
  TDeviceAddForm form(request, m_operator, m_mainWindow);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.answer();
}

std::optional<GroupFormResult> FormEditingDialogs::showGroupForm(const GroupFormRequest& request) {
  // The group form uses the operator to report a tick beyond its limit.
  TGroupAddForm form(request, m_operator, m_mainWindow);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.answer();
}

}  // namespace kvel
