#pragma once

#include "config/EditingDialogs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;

namespace kvel {

// The connection point dialog, for adding and for editing a point.
class TPointAddForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPointAddForm(const PointFormRequest& request, QWidget* parent = nullptr);

  PointFormResult answer() const;

  QLineEdit* NameEdit = nullptr;
  QComboBox* PortCombo = nullptr;
  QLineEdit* PeriodEdit = nullptr;
  QCheckBox* EnableCheck = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Digits and Backspace pass; a comma or full stop becomes the one decimal separator the
  // field may hold; every other character is refused. True when the key was dealt with here.
  bool PeriodEditKeyPress(const QKeyEvent& key);
};

}  // namespace kvel
