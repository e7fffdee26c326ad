#pragma once

#include "core/Operator.h"

#include <functional>

class QWidget;

namespace kvel {

// The operator's answers from modal message boxes captioned "Предупреждение" with the
// information icon; errors in the framework-style error box; the file dialogs. While nobody is
// there to answer, everything goes to the unattended operator instead.
class WindowOperator final : public Operator {
 public:
  // Boxes are centred on the window once it is set; before that on the screen.
  void setWindow(QWidget* window) { m_window = window; }
  // nobodyThere is asked at every message, question and dialog.
  void setUnattended(Operator& unattended, std::function<bool()> nobodyThere) {
    m_unattended = &unattended;
    m_nobodyThere = std::move(nobodyThere);
  }

  void inform(const QString& text) override;
  bool ask(const QString& text) override;
  void showError(const QString& text) override;
  QString openFileName(const FileDialogRequest& request) override;
  QString saveFileName(const FileDialogRequest& request) override;

 private:
  // The operator to use now: the unattended one, or null for the boxes.
  Operator* unattended() const { return m_unattended && m_nobodyThere() ? m_unattended : nullptr; }

  QWidget* m_window = nullptr;
  Operator* m_unattended = nullptr;
  std::function<bool()> m_nobodyThere;
};

}  // namespace kvel
