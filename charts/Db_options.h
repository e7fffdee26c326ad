#pragma once

#include "archive/ArchiveSettings.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kvel {

class Operator;

// Longest archive period the dialog takes: its count of milliseconds must fit 32 bits.
inline constexpr int kMaxArchivePeriodSeconds = 2147483;

// "Настройки базы данных": the archive file, user, password, period in whole seconds and
// depth. OK stays disabled while the period is empty and refuses a period too long to count
// in milliseconds, so an accepted dialog always holds values that can be applied.
class TDBOptionsForm final : public QDialog {
  Q_OBJECT
 public:
  TDBOptionsForm(const ArchiveSettings& current, Operator& op, QWidget* parent = nullptr);

  // What the dialog holds now; the period as its seconds times 1000.
  ArchiveSettings values() const;

  QLineEdit* DBFileNameEdit = nullptr;
  QToolButton* OpenButton = nullptr;
  QLineEdit* DBUserEdit = nullptr;
  QLineEdit* DBPassEdit = nullptr;
  QLineEdit* DBPeriodEdit = nullptr;
  QComboBox* DBDepthCombo = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

  void accept() override;

 private:
  void OpenButtonClick();
  std::optional<int> periodSeconds() const;

  Operator& m_operator;
};

// Shows the dialog modally; the values on OK, none otherwise.
std::optional<ArchiveSettings> askDbOptions(const ArchiveSettings& current, Operator& op, QWidget* parent);

}  // namespace kvel
