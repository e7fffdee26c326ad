#include "app/JournalOperator.h"

#include "config/FileCommands.h"
#include "core/LogSink.h"

#include <cstdio>

namespace kvel {

bool JournalOperator::answerTo(const QString& question) {
  // Saving keeps the operator's edits; every other question (delete this, shut the server
  // down while clients are attached) is answered No, which keeps things as they are.
  return question == QString::fromUtf16(kSaveChangesQuestion);
}

bool JournalOperator::ask(const QString& text) {
  const bool answer = answerTo(text);
  report(text + (answer ? QStringLiteral(" — Да") : QStringLiteral(" — Нет")));
  return answer;
}

void tellJournal(const QString& text) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  std::fprintf(stderr, "kvel: %s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

void JournalOperator::report(const QString& text) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  tellJournal(line);
  if (m_log && m_log->isOn()) m_log->writeLine(line);
}

}  // namespace kvel
