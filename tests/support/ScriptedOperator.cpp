/*
 * Answers the operator's questions and file dialogs from two first-in first-out queues. Every
 * question and dialog is recorded before it is answered, so asked() and fileDialogs() list them
 * even after the script has run out.
 */
#include "tests/support/ScriptedOperator.h"

#include <gtest/gtest.h>

namespace kvel::test {

bool ScriptedOperator::ask(const QString& text) {
  m_asked.append(text);
  if (m_answers.empty()) {
    // Running out fails the test but still answers no, so the code under test goes on.
    ADD_FAILURE() << "unscripted question: " << text.toStdString();
    return false;
  }
  const bool yes = m_answers.front();
  m_answers.pop_front();
  return yes;
}

QString ScriptedOperator::openFileName(const FileDialogRequest& request) { return nextPath(request); }

QString ScriptedOperator::saveFileName(const FileDialogRequest& request) { return nextPath(request); }

QString ScriptedOperator::nextPath(const FileDialogRequest& request) {
  m_fileDialogs.push_back(request);
  if (m_paths.empty()) {
    ADD_FAILURE() << "unscripted file dialog: " << request.title.toStdString();
    // An empty path answers as a cancelled dialog.
    return {};
  }
  QString path = m_paths.front();
  m_paths.pop_front();
  return path;
}

}  // namespace kvel::test
