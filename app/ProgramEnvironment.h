#pragma once

#include "opc/ua/UaEndpoint.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kvel {

class Clock;
class Operator;
class SingleInstanceLock;
class TimerFactory;

// What the main window takes from the process: the program's own folder and file, its
// arguments, the operator, the clock and the timers, so that tests can supply their own.
struct ProgramEnvironment {
  QString programFile;
  QString programDir;
  QStringList arguments;  // without the program path
  Operator& op;
  const Clock& clock;
  TimerFactory& timers;
  SingleInstanceLock* instanceLock = nullptr;
  // Starts a new copy of the program without arguments; false when it could not be started.
  std::function<bool(const QString& programFile)> startProgram;
  // Where OPC clients reach the server from outside; 0 lets the system choose (tests).
  quint16 uaPort = ua::kDefaultUaPort;
};

}  // namespace kvel
