#pragma once

#include "core/Operator.h"

#include <QStringList>

#include <deque>

namespace kvel::test {

// Records what the system told the operator and answers its questions from a script.
// A question with no scripted answer fails the test.
class ScriptedOperator final : public Operator {
 public:
  void inform(const QString& text) override { m_shown.append(text); }
  bool ask(const QString& text) override;
  void showError(const QString& text) override { m_errors.append(text); }

  void answer(bool yes) { m_answers.push_back(yes); }
  const QStringList& shown() const { return m_shown; }
  const QStringList& asked() const { return m_asked; }
  const QStringList& errors() const { return m_errors; }

 private:
  std::deque<bool> m_answers;
  QStringList m_shown;
  QStringList m_asked;
  QStringList m_errors;
};

}  // namespace kvel::test
