#pragma once

#include "core/Operator.h"

namespace kvel {

class LogSink;

// One line on standard error, the journal under a service manager; line breaks in the text
// become blanks, so that a journal reader sees a message, not a fragment.
void tellJournal(const QString& text);

// The operator where nobody is there to answer: a service, the offscreen platform, a start
// hidden by -Embedding. Messages go to standard error (the journal under a service manager)
// and to the diagnostic log when it is on; every question takes the answer that keeps the
// server running and loses nothing.
class JournalOperator final : public Operator {
 public:
  // Null while there is no log, for instance before the main window or after it.
  void setLog(LogSink* log) { m_log = log; }

  void inform(const QString& text) override { report(text); }
  bool ask(const QString& text) override;
  void showError(const QString& text) override { report(text); }

  // The answer given to a question, without reporting it.
  static bool answerTo(const QString& question);

 private:
  void report(const QString& text);

  LogSink* m_log = nullptr;
};

}  // namespace kvel
