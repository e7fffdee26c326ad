#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

namespace kvel {

struct DialogButtons {
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
};

// "ОК" (the default button) and "Отмена" (Cancel, as is Escape) in a row at the right of the
// dialog's foot. What OK does is the dialog's own.
DialogButtons addDialogButtons(QDialog& dialog, QBoxLayout& layout);

}  // namespace kvel
