#pragma once

#include <QStringList>

namespace kvel {

class LogSink;

// Names of the serial ports: the kernel's serial devices plus the extra device paths
// registered in the settings file, sorted as text without regard to letter case, at most
// 255 of them. A name longer than a connection point can hold (19 bytes in the ANSI code
// page) is never offered; an extra path left out for that reason is logged.
QStringList EnumComPorts(const QStringList& extraPaths, LogSink& log);

// Whether a connection point can hold the name as its port (19 bytes in the ANSI code page).
bool fitsPointRecord(const QString& name);

// The same over a given list of kernel names, for callers that have one.
QStringList EnumComPorts(const QStringList& kernelNames, const QStringList& extraPaths, LogSink& log);

}  // namespace kvel
