#pragma once

#include "core/LogSink.h"

namespace kvel {

// The log of a subsystem whose state changes someone must see when nobody is at the screen
// (connected, lost and why, what waits, what was dropped): each line goes to the diagnostic
// log when it is on, and under a service manager to the journal as well, whatever LOG says.
// Lines may come from any thread.
class StateLog final : public LogSink {
 public:
  StateLog(LogSink& log, bool toJournal) : m_log(log), m_toJournal(toJournal) {}

  bool isOn() const override { return m_toJournal || m_log.isOn(); }
  void writeLine(const QString& message) override;

 private:
  LogSink& m_log;
  const bool m_toJournal;
};

}  // namespace kvel
