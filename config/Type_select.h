#pragma once

#include "config/EditingDialogs.h"

#include <QDialog>

class QComboBox;
class QPushButton;

namespace kvel {

// The choice of what to add: a point, a device or a parameter group.
class TTypeSelctionForm : public QDialog {
  Q_OBJECT

 public:
  explicit TTypeSelctionForm(const TypeSelectionRequest& request, QWidget* parent = nullptr);

  int chosenIndex() const;

  QComboBox* TypeCombo = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

}  // namespace kvel
