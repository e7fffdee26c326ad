/*
 * Builds the list of serial ports offered to connection points. Kernel names whose Windows-1251
 * encoding fits a point record come first, followed by registered devices named by their path or
 * key; registered entries that are rejected are logged. The list is then sorted without regard to
 * case and cut to a one-byte table length.
 */
#include "acquisition/EnumComPorts.h"

#include "config/Limits.h"
#include "core/LogSink.h"
#include "core/Win1251.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace kvel {
namespace {

// The serial-port table keeps its length in one byte.
constexpr qsizetype kMaxPorts = 255;

// Ignores letter case, as the sort does, so ttyS0 and TTYS0 count as the same name.
bool isTaken(const QList<SerialPortEntry>& ports, const QString& name) {
  return std::any_of(ports.begin(), ports.end(),
                     [&](const SerialPortEntry& port) { return port.name.compare(name, Qt::CaseInsensitive) == 0; });
}

void logLeftOut(LogSink& log, const QString& text) {
  if (log.isOn()) log.writeLine(text);
}

}  // namespace

// Counts bytes after conversion to Windows-1251, not characters, against kPortNameChars.
bool fitsPointRecord(const QString& name) { return toWin1251(name).size() <= kPortNameChars; }

QList<SerialPortEntry> EnumComPorts(const QStringList& kernelNames, const QList<RegisteredPort>& registered,
                                    LogSink& log) {
  QList<SerialPortEntry> ports;
  for (const QString& name : kernelNames) {
    // Kernel names too long for a record are dropped without a log line; each opens as /dev/
    // followed by its name.
    if (fitsPointRecord(name)) ports.append({name, QStringLiteral("/dev/") + name});
  }
  for (const RegisteredPort& entry : registered) {
    const QString name = registeredPortName(entry);
    if (name.isEmpty()) {
      logLeftOut(log, QStringLiteral("Имя порта длиннее %1 символов пропущено: %2=%3")
                          .arg(kPortNameChars)
                          .arg(entry.key, entry.path));
    } else if (isTaken(ports, name)) {
      logLeftOut(log, QStringLiteral("Имя порта %1 уже занято, пропущено: %2").arg(name, entry.path));
    } else {
      ports.append({name, entry.path});
    }
  }
  // Stable, so names equal apart from case keep their kernel-first order.
  std::stable_sort(ports.begin(), ports.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
  });
  // Cut after sorting, so the entries dropped are the last ones alphabetically.
  if (ports.size() > kMaxPorts) ports.resize(kMaxPorts);
  return ports;
}

QList<SerialPortEntry> EnumComPorts(const QList<RegisteredPort>& registered, LogSink& log) {
  QStringList kernelNames;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) kernelNames.append(info.portName());
  return EnumComPorts(kernelNames, registered, log);
}

QString registeredPortName(const RegisteredPort& entry) {
  if (fitsPointRecord(entry.path)) return entry.path;
  return fitsPointRecord(entry.key) ? entry.key : QString();
}

QStringList portNames(const QList<SerialPortEntry>& ports) {
  QStringList names;
  for (const SerialPortEntry& port : ports) names.append(port.name);
  return names;
}

}  // namespace kvel
