/*
 * Builds the connection point form from a request and hands back its field texts unchecked; the
 * period text is left for the caller to read. An event filter on the period field routes its key
 * presses to PeriodEditKeyPress, which lets digits and non-printing keys through and turns a comma
 * or full stop into the locale's decimal separator.
 */
#include "config/Point_add.h"

#include "config/DialogButtons.h"
#include "config/PollPeriod.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kvel {
namespace {

constexpr int kPointNameChars = 30;

}  // namespace

TPointAddForm::TPointAddForm(const PointFormRequest& request, QWidget* parent) : QDialog(parent) {
  setWindowTitle(request.caption);
  NameEdit = new QLineEdit(this);
  NameEdit->setObjectName(QStringLiteral("NameEdit"));
  // The name field holds at most kPointNameChars, 30, characters.
  NameEdit->setMaxLength(kPointNameChars);
  NameEdit->setText(request.name);
  PortCombo = new QComboBox(this);
  PortCombo->setObjectName(QStringLiteral("PortCombo"));
  PortCombo->addItems(request.ports);
  PortCombo->setCurrentIndex(request.selectedPort);
  PeriodEdit = new QLineEdit(this);
  PeriodEdit->setObjectName(QStringLiteral("PeriodEdit"));
  PeriodEdit->setText(request.periodText);
  PeriodEdit->installEventFilter(this);
  EnableCheck = new QCheckBox(QStringLiteral("Активен"), this);
  EnableCheck->setObjectName(QStringLiteral("EnableCheck"));
  EnableCheck->setChecked(request.enabled);
  // Shows the point's state, but the operator cannot change it here.
  EnableCheck->setEnabled(false);

  auto* period = new QHBoxLayout;
  period->addWidget(PeriodEdit);
  period->addWidget(new QLabel(QStringLiteral("c"), this));
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Название:"), NameEdit);
  fields->addRow(QStringLiteral("COM-порт:"), PortCombo);
  fields->addRow(QStringLiteral("Период опроса:"), period);
  fields->addRow(EnableCheck);
  const DialogButtons buttons = layOutDialog(*this, {fields});
  OkButton = buttons.ok;
  CancelButton = buttons.cancel;
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
}

PointFormResult TPointAddForm::answer() const {
  return {NameEdit->text(), PortCombo->currentText(), PeriodEdit->text(), EnableCheck->isChecked()};
}

bool TPointAddForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PeriodEdit && event->type() == QEvent::KeyPress)
    return PeriodEditKeyPress(static_cast<const QKeyEvent&>(*event));
  return QDialog::eventFilter(watched, event);
}

bool TPointAddForm::PeriodEditKeyPress(const QKeyEvent& key) {
  const QString text = key.text();
  // Keys without a printable character (moving, deleting, Enter, Escape, Backspace) keep
  // their usual meaning.
  if (text.size() != 1 || !text[0].isPrint()) return false;
  const QChar typed = text[0];
  if (typed >= u'0' && typed <= u'9') return false;
  // With a comma as separator, typing "." into "4" gives "4,"; a second comma or full stop typed
  // into "4,2" inserts nothing and is still swallowed.
  if (typed == u',' || typed == u'.') {
    const QString separator = decimalSeparator();
    if (!PeriodEdit->text().contains(separator)) PeriodEdit->insert(separator);
  }
  // Any other printable character, such as a letter, is swallowed.
  return true;
}

}  // namespace kvel
