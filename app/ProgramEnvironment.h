#pragma once

#include "opc/ua/endpoint/UaEndpoint.h"

#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <functional>

namespace kvel {

class Clock;
class LogSink;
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
  // The lock on the program folder, released with the instance lock by Restart.
  SingleInstanceLock* folderLock = nullptr;
  // Whether the desktop shows notification-area icons.
  std::function<bool()> trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  // A stop signal has come: start-up ends at the next step.
  std::function<bool()> stopRequested = [] { return false; };
  // Told of the diagnostic log when the main window has one, and of null when it goes.
  std::function<void(LogSink*)> logAvailable = [](LogSink*) {};
  // Run as a service: state changes of the connections go to the journal as well.
  bool stateToJournal = false;
};

}  // namespace kvel
