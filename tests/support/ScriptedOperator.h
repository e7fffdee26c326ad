#pragma once

#include "core/Operator.h"

#include <QStringList>

#include <deque>
#include <vector>

namespace kvel::test {

// Records what the system told the operator and answers its questions from a script.
// A question with no scripted answer fails the test.
class ScriptedOperator final : public Operator {
 public:
  void inform(const QString& text) override { m_shown.append(text); }
  bool ask(const QString& text) override;
  void showError(const QString& text) override { m_errors.append(text); }
  QString openFileName(const FileDialogRequest& request) override;
  QString saveFileName(const FileDialogRequest& request) override;

  void answer(bool yes) { m_answers.push_back(yes); }
  // The next file dialog's answer; an empty path cancels it. A file dialog with no scripted
  // answer fails the test.
  void choosePath(const QString& path) { m_paths.push_back(path); }
  const QStringList& shown() const { return m_shown; }
  const QStringList& asked() const { return m_asked; }
  const QStringList& errors() const { return m_errors; }
  // Every file dialog shown, open and save alike, in order.
  const std::vector<FileDialogRequest>& fileDialogs() const { return m_fileDialogs; }

 private:
  std::deque<bool> m_answers;
  QStringList m_shown;
  QStringList m_asked;
  QStringList m_errors;
  std::deque<QString> m_paths;
  std::vector<FileDialogRequest> m_fileDialogs;

  QString nextPath(const FileDialogRequest& request);
};

}  // namespace kvel::test
