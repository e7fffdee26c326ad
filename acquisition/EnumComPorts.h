#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kvel {

class LogSink;

// One line of the settings file's list of extra serial devices: its key and the device path.
struct RegisteredPort {
  QString key;
  QString path;
};

// A serial port as connection points name it, and the device opened for it.
struct SerialPortEntry {
  QString name;
  QString path;
};

// The serial ports: the kernel's serial devices plus the registered devices, sorted by name
// without regard to letter case, at most 255 of them. A name must fit a connection point
// (19 bytes in the ANSI code page): a registered path that fits is its own name, as it always
// was; a longer one (a stable /dev/serial/by-id/ link) goes by its key. An entry with neither,
// or whose name is taken already, is left out and logged.
QList<SerialPortEntry> EnumComPorts(const QList<RegisteredPort>& registered, LogSink& log);

// Whether a connection point can hold the name as its port (19 bytes in the ANSI code page).
bool fitsPointRecord(const QString& name);

// The same over a given list of kernel names, for callers that have one.
QList<SerialPortEntry> EnumComPorts(const QStringList& kernelNames, const QList<RegisteredPort>& registered,
                                    LogSink& log);

QStringList portNames(const QList<SerialPortEntry>& ports);

// The name a registered device goes by; empty when neither its path nor its key fits.
QString registeredPortName(const RegisteredPort& entry);

}  // namespace kvel
