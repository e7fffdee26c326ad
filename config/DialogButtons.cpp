/*
 * Stacks the given parts in a vertical layout and appends an OK/Cancel row. Only Cancel is wired
 * (to reject), and the buttons are returned so the caller can connect OK.
 */
#include "config/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvel {

DialogButtons layOutDialog(QDialog& dialog, std::initializer_list<QObject*> parts) {
  auto* layout = new QVBoxLayout(&dialog);
  // The fixed-size constraint sizes the dialog to its layout's natural size and keeps the operator
  // from resizing it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  for (QObject* part : parts) {
    // Each part is added as whichever kind it is, and any other object is skipped.
    if (auto* widget = qobject_cast<QWidget*>(part)) layout->addWidget(widget);
    if (auto* inner = qobject_cast<QLayout*>(part)) layout->addLayout(inner);
  }
  DialogButtons buttons;
  buttons.ok = new QPushButton(QStringLiteral("ОК"), &dialog);
  buttons.ok->setDefault(true);
  buttons.cancel = new QPushButton(QStringLiteral("Отмена"), &dialog);
  QObject::connect(buttons.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(buttons.ok);
  row->addWidget(buttons.cancel);
  layout->addLayout(row);
  return buttons;
}

}  // namespace kvel
