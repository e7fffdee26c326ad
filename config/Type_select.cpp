/*
 * Builds the modal choice of what to add from a request: the items are loaded, the requested one
 * is preselected, and chosenIndex reports the combo's current position once the dialog is
 * accepted.
 */
#include "config/Type_select.h"

#include "config/DialogButtons.h"

#include <QComboBox>
#include <QPushButton>

namespace kvel {

TTypeSelctionForm::TTypeSelctionForm(const TypeSelectionRequest& request, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Тип устройства"));
  TypeCombo = new QComboBox(this);
  TypeCombo->setObjectName(QStringLiteral("TypeCombo"));
  TypeCombo->addItems(request.items);
  TypeCombo->setCurrentIndex(request.selected);
  TypeCombo->setMinimumWidth(200);

  const DialogButtons buttons = layOutDialog(*this, {TypeCombo});
  OkButton = buttons.ok;
  CancelButton = buttons.cancel;
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
}

// An empty item list leaves the combo at -1.
int TTypeSelctionForm::chosenIndex() const { return TypeCombo->currentIndex(); }

}  // namespace kvel
