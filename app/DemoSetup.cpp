#include "app/DemoSetup.h"

#include "app/IniFile.h"
#include "app/Settings.h"
#include "acquisition/EnumComPorts.h"
#include "config/Limits.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "core/Win1251.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

namespace kvel {
namespace {

constexpr int kLevel = 0x01;
constexpr int kTemperature = 0x02;
constexpr int kPressure = 0x09;
constexpr float kDemoPollSeconds = 1.0f;

void registerPort(IniFile& settings, const QString& portPath) {
  const QStringList paths = readSerialCommPaths(settings);
  if (!paths.contains(portPath)) settings.writeText(ini::SerialComm, QStringLiteral("SIM%1").arg(paths.size()), portPath);
}

void writeCatalog(IniFile& settings) {
  if (!settings.keys(ini::Devices).isEmpty()) return;
  settings.writeText(ini::Devices, QStringLiteral("D0"), QStringLiteral("Уровнемер ДУ-1"));
  settings.writeText(ini::Devices, QStringLiteral("D1"), QStringLiteral("Датчик давления ДД-1"));
  settings.writeInteger(ini::DeviceParameters, QStringLiteral("P0"), (1 << kLevel) | (1 << kTemperature));
  settings.writeInteger(ini::DeviceParameters, QStringLiteral("P1"), (1 << kPressure) | (1 << kTemperature));
  settings.writeText(ini::Parameters, QStringLiteral("0x01"), QStringLiteral("Уровень"));
  settings.writeText(ini::Parameters, QStringLiteral("0x02"), QStringLiteral("Температура"));
  settings.writeText(ini::Parameters, QStringLiteral("0x09"), QStringLiteral("Давление"));
}

QString writeConfiguration(const QString& programDir, const QString& portPath) {
  auto model = std::make_unique<Configuration>();
  model->appendPoint(u"Адаптер_1", toWin1251(portPath), kDemoPollSeconds, 1);
  model->appendDevice(0, u"Резервуар 1", 0, 1, (1u << kLevel) | (1u << kTemperature));
  model->appendDevice(0, u"Резервуар 2", 0, 2, (1u << kLevel) | (1u << kTemperature));
  model->appendDevice(0, u"Насос", 1, 3, (1u << kPressure) | (1u << kTemperature));
  const QString path = QDir(programDir).filePath(QStringLiteral("demo.cfg"));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(encodeConfiguration(*model));
  return file.commit() ? path : QString();
}

}  // namespace

QString unusablePortPath(const QString& portPath) {
  if (fitsPointRecord(portPath)) return {};
  return QStringLiteral("%1 is longer than the %2 characters a connection point holds for its port; "
                        "link the simulator at a shorter path (such as /dev/shm/kvel-sim0)")
      .arg(portPath)
      .arg(kPortNameChars);
}

QString prepareDemo(IniFile& settings, const QString& programDir, const QString& portPath) {
  registerPort(settings, portPath);
  writeCatalog(settings);
  const QString current = settings.readText(ini::General, ini::MainCfg);
  if (!current.isEmpty() && QFileInfo::exists(current)) return {};
  const QString path = writeConfiguration(programDir, portPath);
  if (!path.isEmpty()) settings.writeText(ini::General, ini::MainCfg, path);
  return path;
}

}  // namespace kvel
