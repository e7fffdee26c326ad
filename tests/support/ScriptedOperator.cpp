#include "tests/support/ScriptedOperator.h"

#include <gtest/gtest.h>

namespace kvel::test {

bool ScriptedOperator::ask(const QString& text) {
  m_asked.append(text);
  if (m_answers.empty()) {
    ADD_FAILURE() << "unscripted question: " << text.toStdString();
    return false;
  }
  const bool yes = m_answers.front();
  m_answers.pop_front();
  return yes;
}

}  // namespace kvel::test
