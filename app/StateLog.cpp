/*
 * Writes each state line to the diagnostic log only while it is on, and to the journal whenever
 * the service flag is set.
 */
#include "app/StateLog.h"

#include "app/JournalOperator.h"

namespace kvel {

void StateLog::writeLine(const QString& message) {
  if (m_log.isOn()) m_log.writeLine(message);
  if (m_toJournal) tellJournal(message);
}

}  // namespace kvel
