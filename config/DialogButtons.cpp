#include "config/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace kvel {

DialogButtons addDialogButtons(QDialog& dialog, QBoxLayout& layout) {
  DialogButtons buttons;
  buttons.ok = new QPushButton(QStringLiteral("ОК"), &dialog);
  buttons.ok->setDefault(true);
  buttons.cancel = new QPushButton(QStringLiteral("Отмена"), &dialog);
  QObject::connect(buttons.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(buttons.ok);
  row->addWidget(buttons.cancel);
  layout.addLayout(row);
  return buttons;
}

}  // namespace kvel
