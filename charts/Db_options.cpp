/*
 * Implements the database settings dialog. The constructor fills each field from the current
 * settings and lays them out. periodSeconds is the one parser of the period text, shared by
 * accept, which refuses a bad period, and values, which converts it. askDbOptions shows the form
 * modally and hands back values only when it was accepted.
 */
#include "charts/Db_options.h"

#include "archive/ArchiveDepth.h"
#include "config/DialogButtons.h"
#include "core/Operator.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace kvel {

TDBOptionsForm::TDBOptionsForm(const ArchiveSettings& current, Operator& op, QWidget* parent)
    : QDialog(parent), m_operator(op) {
  setObjectName(QStringLiteral("Db_options"));
  setWindowTitle(QStringLiteral("Настройки базы данных"));

  DBFileNameEdit = new QLineEdit(current.dbFileName, this);
  OpenButton = new QToolButton(this);
  OpenButton->setText(QStringLiteral("..."));
  OpenButton->setAutoRaise(true);
  DBUserEdit = new QLineEdit(current.dbUserName, this);
  DBPassEdit = new QLineEdit(current.dbPassword, this);
  DBPassEdit->setEchoMode(QLineEdit::Password);
  DBPassEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  // Shown in whole seconds, truncated: a current period of 1500 ms appears as 1.
  DBPeriodEdit = new QLineEdit(QString::number(current.archivePeriodMs / 1000), this);
  // Only the digits: every other typed character is dropped.
  DBPeriodEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), DBPeriodEdit));
  DBDepthCombo = new QComboBox(this);
  DBDepthCombo->addItems(archiveDepthTexts());
  // A depth outside the combo's items selects nothing (-1), and values() then returns -1 as the
  // depth.
  DBDepthCombo->setCurrentIndex(
      current.archiveDepth >= 0 && current.archiveDepth < DBDepthCombo->count() ? current.archiveDepth : -1);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Файл базы данных:"), this), 0, 0);
  grid->addWidget(DBFileNameEdit, 0, 1, 1, 2);
  grid->addWidget(OpenButton, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Пользователь:"), this), 1, 0);
  grid->addWidget(DBUserEdit, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Пароль:"), this), 2, 0);
  grid->addWidget(DBPassEdit, 2, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Период записи:"), this), 3, 0);
  grid->addWidget(DBPeriodEdit, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("сек."), this), 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("Архив:"), this), 4, 0);
  grid->addWidget(DBDepthCombo, 4, 1, 1, 2);
  const DialogButtons buttons = layOutDialog(*this, {grid});
  OkButton = buttons.ok;
  CancelButton = buttons.cancel;

  connect(OpenButton, &QToolButton::clicked, this, &TDBOptionsForm::OpenButtonClick);
  connect(OkButton, &QPushButton::clicked, this, &TDBOptionsForm::accept);
  // The validator only drops non-digits, so an over-long number can still be typed; accept catches
  // it. Here OK just follows whether any text is present.
  connect(DBPeriodEdit, &QLineEdit::textChanged, this,
          [this](const QString& text) { OkButton->setEnabled(!text.isEmpty()); });
  OkButton->setEnabled(!DBPeriodEdit->text().isEmpty());
}

std::optional<int> TDBOptionsForm::periodSeconds() const {
  bool ok = false;
  // toLongLong fails on digit strings beyond 64 bits, so those also end as nullopt.
  const qint64 seconds = DBPeriodEdit->text().toLongLong(&ok);
  // Example: 2147483 passes, 2147484 is refused because its milliseconds would exceed 32 bits.
  if (!ok || seconds < 0 || seconds > kMaxArchivePeriodSeconds) return std::nullopt;
  return static_cast<int>(seconds);
}

ArchiveSettings TDBOptionsForm::values() const {
  ArchiveSettings settings;
  settings.dbFileName = DBFileNameEdit->text();
  settings.dbUserName = DBUserEdit->text();
  settings.dbPassword = DBPassEdit->text();
  // value_or(0) matters only when values() is called on a form that was not accepted. After
  // accept, the period has already been checked.
  settings.archivePeriodMs = static_cast<std::int64_t>(periodSeconds().value_or(0)) * 1000;
  settings.archiveDepth = DBDepthCombo->currentIndex();
  return settings;
}

void TDBOptionsForm::accept() {
  if (!periodSeconds()) {
    m_operator.inform(QStringLiteral("Период записи должен быть от 0 до %1 сек.").arg(kMaxArchivePeriodSeconds));
    DBPeriodEdit->setFocus();
    return;
  }
  QDialog::accept();
}

void TDBOptionsForm::OpenButtonClick() {
  FileDialogRequest request;
  request.filter = QStringLiteral("Файл базы данных Firebird (*.fdb)");
  const QString chosen = m_operator.openFileName(request);
  // Cancelling the file chooser returns an empty name, which keeps the typed path.
  if (!chosen.isEmpty()) DBFileNameEdit->setText(chosen);
}

std::optional<ArchiveSettings> askDbOptions(const ArchiveSettings& current, Operator& op, QWidget* parent) {
  TDBOptionsForm form(current, op, parent);
  // Values are read while the form still exists, before it is destroyed at return.
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.values();
}

}  // namespace kvel
