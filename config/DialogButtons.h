#pragma once

#include <initializer_list>

class QDialog;
class QObject;
class QPushButton;

namespace kvel {

struct DialogButtons {
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
};

// The dialog's parts (widgets and layouts) top to bottom at their natural size, and at its foot
// "ОК" (the default button) and "Отмена" (Cancel, as is Escape) in a row at the right. What OK
// does is the dialog's own.
DialogButtons layOutDialog(QDialog& dialog, std::initializer_list<QObject*> parts);

}  // namespace kvel
