#pragma once

#include <QString>

namespace kvel {

// What a file dialog shows. The filter is in Qt's form, "Files (*.ext)".
struct FileDialogRequest {
  QString title;
  QString filter;
  QString defaultSuffix;  // added to a chosen name that has no extension
  QString directory;      // empty: the system's default folder
};

// Everything the system asks of or tells the operator goes through here, so that tests can
// script the answers. The window implementation shows modal boxes captioned "Предупреждение".
class Operator {
 public:
  virtual ~Operator() = default;
  // An information box with OK.
  virtual void inform(const QString& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool ask(const QString& text) = 0;
  // An error of the kind the framework reports in its standard error box.
  virtual void showError(const QString& text) = 0;
  // The chosen path, or empty when the dialog was cancelled.
  virtual QString openFileName(const FileDialogRequest&) { return {}; }
  // Asks before overwriting an existing file; resizable; no read-only check box.
  virtual QString saveFileName(const FileDialogRequest&) { return {}; }
};

// Where nobody is there to see: tells and shows nothing, and answers every question alike.
class UnattendedOperator final : public Operator {
 public:
  explicit UnattendedOperator(bool answer) : m_answer(answer) {}
  void inform(const QString&) override {}
  bool ask(const QString&) override { return m_answer; }
  void showError(const QString&) override {}

 private:
  bool m_answer;
};

}  // namespace kvel
