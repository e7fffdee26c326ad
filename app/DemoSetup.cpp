/*
 * Prepares the settings file and a demo configuration for a simulated serial line. prepareDemo
 * first registers the port path, then seeds an empty device catalog. Only when MAIN_CFG names no
 * existing file does it write demo.cfg in the program folder and point MAIN_CFG at it. The catalog
 * masks and the device masks are built from the same three parameter codes, where bit n stands for
 * code n.
 */
#include "app/DemoSetup.h"

#include "acquisition/EnumComPorts.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "config/Limits.h"
#include "core/Win1251.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

namespace kvel {
namespace {

// Level and temperature give (1 << 1) | (1 << 2) = 6; pressure and temperature give (1 << 9) | (1
// << 2) = 516.
constexpr int kLevel = 0x01;
constexpr int kTemperature = 0x02;
constexpr int kPressure = 0x09;
constexpr float kDemoPollSeconds = 1.0f;

// Registers the path under a free key SIMn and answers the name points give the port: the
// path itself when it is short, else the key (a link path of any length works).
QString registerPort(IniFile& settings, const QString& portPath) {
  const QList<RegisteredPort> entries = readSerialComm(settings);
  for (const RegisteredPort& entry : entries) {
    // A path that is already registered reuses its entry, so repeated runs add no second key.
    if (entry.path == portPath) return registeredPortName(entry);
  }
  const QStringList keys = settings.keys(ini::SerialComm);
  RegisteredPort entry{QString(), portPath};
  // The empty key forces at least one pass; names are then tried as SIM0, SIM1 and so on, compared
  // ignoring case. With SIM0 and sim1 present, the key is SIM2.
  for (int n = 0; entry.key.isEmpty() || keys.contains(entry.key, Qt::CaseInsensitive); ++n)
    entry.key = QStringLiteral("SIM%1").arg(n);
  settings.writeText(ini::SerialComm, entry.key, portPath);
  return registeredPortName(entry);
}

void writeCatalog(IniFile& settings) {
  // A catalog the user already has is left untouched, including its parameter names.
  if (!settings.keys(ini::Devices).isEmpty()) return;
  settings.writeText(ini::Devices, QStringLiteral("D0"), QStringLiteral("Уровнемер ДУ-1"));
  settings.writeText(ini::Devices, QStringLiteral("D1"), QStringLiteral("Датчик давления ДД-1"));
  settings.writeInteger(ini::DeviceParameters, QStringLiteral("P0"), (1 << kLevel) | (1 << kTemperature));
  settings.writeInteger(ini::DeviceParameters, QStringLiteral("P1"), (1 << kPressure) | (1 << kTemperature));
  settings.writeText(ini::Parameters, QStringLiteral("0x01"), QStringLiteral("Уровень"));
  settings.writeText(ini::Parameters, QStringLiteral("0x02"), QStringLiteral("Температура"));
  settings.writeText(ini::Parameters, QStringLiteral("0x09"), QStringLiteral("Давление"));
}

QString writeConfiguration(const QString& programDir, const QString& portName) {
  auto model = std::make_unique<Configuration>();
  // The port name is stored in Windows-1251, as the configuration's names are.
  model->appendPoint(u"Адаптер_1", toWin1251(portName), kDemoPollSeconds, 1);
  model->appendDevice(0, u"Резервуар 1", 0, 1, (1u << kLevel) | (1u << kTemperature));
  model->appendDevice(0, u"Резервуар 2", 0, 2, (1u << kLevel) | (1u << kTemperature));
  model->appendDevice(0, u"Насос", 1, 3, (1u << kPressure) | (1u << kTemperature));
  const QString path = QDir(programDir).filePath(QStringLiteral("demo.cfg"));
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves no half-written demo.cfg.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(encodeConfiguration(*model));
  return file.commit() ? path : QString();
}

}  // namespace

QString prepareDemo(IniFile& settings, const QString& programDir, const QString& portPath) {
  const QString portName = registerPort(settings, portPath);
  writeCatalog(settings);
  const QString current = settings.readText(ini::General, ini::MainCfg);
  // An existing configuration is kept, and the empty answer tells the caller nothing was written.
  if (!current.isEmpty() && QFileInfo::exists(current)) return {};
  const QString path = writeConfiguration(programDir, portName);
  // MAIN_CFG changes only after demo.cfg was committed.
  if (!path.isEmpty()) settings.writeText(ini::General, ini::MainCfg, path);
  return path;
}

}  // namespace kvel
