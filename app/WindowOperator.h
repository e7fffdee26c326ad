#pragma once

#include "core/Operator.h"

class QWidget;

namespace kvel {

// The operator's answers from modal message boxes captioned "Предупреждение" with the
// information icon; errors in the framework-style error box; the file dialogs.
class WindowOperator final : public Operator {
 public:
  // Boxes are centred on the window once it is set; before that on the screen.
  void setWindow(QWidget* window) { m_window = window; }

  void inform(const QString& text) override;
  bool ask(const QString& text) override;
  void showError(const QString& text) override;
  QString openFileName(const FileDialogRequest& request) override;
  QString saveFileName(const FileDialogRequest& request) override;

 private:
  QWidget* m_window = nullptr;
};

}  // namespace kvel
