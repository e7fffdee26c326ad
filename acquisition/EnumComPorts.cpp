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

}  // namespace

bool fitsPointRecord(const QString& name) { return toWin1251(name).size() <= kPortNameChars; }

QStringList EnumComPorts(const QStringList& kernelNames, const QStringList& extraPaths, LogSink& log) {
  QStringList names;
  for (const QString& name : kernelNames) {
    if (fitsPointRecord(name)) names.append(name);
  }
  for (const QString& path : extraPaths) {
    if (fitsPointRecord(path)) {
      names.append(path);
    } else if (log.isOn()) {
      log.writeLine(QStringLiteral("Имя порта длиннее %1 символов пропущено: %2").arg(kPortNameChars).arg(path));
    }
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  if (names.size() > kMaxPorts) names.resize(kMaxPorts);
  return names;
}

QStringList EnumComPorts(const QStringList& extraPaths, LogSink& log) {
  QStringList kernelNames;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) kernelNames.append(info.portName());
  return EnumComPorts(kernelNames, extraPaths, log);
}

}  // namespace kvel
