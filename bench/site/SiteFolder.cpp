/*
 * Builds a program folder for a benchmark site. It first writes the configuration through the
 * program's own codec. Then it writes kvel.ini, which names that configuration, LOG=1, the archive
 * period, one device type with its code names, the lines' paths and a free OPC UA port. Last comes
 * the archive file, copied from `archiveSource` or else created empty. The configuration goes
 * first because the ini records its path, and any failure is returned as text at once.
 */
#include "SiteFolder.h"

#include "app/IniFile.h"
#include "app/Settings.h"
#include "archive/ArchiveCreation.h"
#include "archive/FirebirdDatabase.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "core/Operator.h"
#include "core/Win1251.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTcpServer>

#include <memory>

namespace kvel::bench {
namespace {

// All 32 bits set. It is given to each device and written as P0 of the device parameters.
constexpr std::uint32_t kEveryCode = 0xFFFFFFFFu;

QString writeConfiguration(const QString& path, const QStringList& linePaths, const SiteShape& shape) {
  auto model = std::make_unique<Configuration>();
  for (int line = 0; line < linePaths.size(); ++line) {
    // One point per line, named by its 1-based number, with the device path in Windows-1251 and
    // the poll interval as a float.
    model->appendPoint(QStringLiteral("Линия_%1").arg(line + 1), toWin1251(linePaths[line]),
                       static_cast<float>(shape.pollSeconds), 1);
    // Devices on every line take addresses 1..devices, each of type 0.
    for (int address = 1; address <= shape.devices; ++address)
      model->appendDevice(line, QStringLiteral("Прибор %1").arg(address), 0, static_cast<std::uint8_t>(address),
                          kEveryCode);
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  file.write(encodeConfiguration(*model));
  // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed write
  // leaves no half-written configuration.
  return file.commit() ? QString() : file.errorString();
}

// A port nobody listens on now, so that the endpoint does not meet another program's.
int freePort() {
  QTcpServer probe;
  // Port 0 lets the system choose. The probe closes when it goes out of scope, and 0 is returned
  // when listening fails, so the caller then writes no port.
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

}  // namespace

QStringList siteLineDevices(int devices) {
  QStringList arguments;
  for (int address = 1; address <= devices; ++address)
    arguments << QStringLiteral("--device")
              << QStringLiteral("%1 sine %2 1 %3").arg(address).arg(address * 100).arg(30 + address);
  return arguments;
}

QString writeSiteFolder(const QString& folder, const QStringList& linePaths, int dbPeriodMs, const SiteShape& shape,
                        const QString& archiveSource) {
  const QDir dir(folder);
  const QString configuration = dir.filePath(QStringLiteral("site.cfg"));
  if (const QString error = writeConfiguration(configuration, linePaths, shape); !error.isEmpty()) return error;

  UnattendedOperator quiet(false);
  IniFile settings(dir.filePath(kSettingsFileName), quiet);
  settings.writeText(ini::General, ini::MainCfg, configuration);
  settings.writeInteger(ini::General, ini::Log, 1);
  settings.writeInteger(ini::General, ini::DbPeriod, dbPeriodMs);
  settings.writeText(ini::Devices, QStringLiteral("D0"), QStringLiteral("Прибор"));
  settings.writeInteger(ini::DeviceParameters, QStringLiteral("P0"), static_cast<qint32>(kEveryCode));
  for (int code = 0; code < kSiteCodes; ++code)
    settings.writeText(ini::Parameters,
                       QStringLiteral("0x") + QString::number(code, 16).rightJustified(2, QLatin1Char('0')).toUpper(),
                       QStringLiteral("Параметр %1").arg(code));
  for (int line = 0; line < linePaths.size(); ++line)
    settings.writeText(ini::SerialComm, QStringLiteral("SIM%1").arg(line), linePaths[line]);
  if (const int port = freePort(); port > 0) settings.writeInteger(ini::OpcUa, ini::Port, port);

  // With a source named, the copy replaces creation entirely. QFile::copy fails when the target
  // already exists.
  if (!archiveSource.isEmpty())
    return QFile::copy(archiveSource, dir.filePath(kDefaultDbFileName))
               ? QString()
               : QStringLiteral("cannot copy ") + archiveSource;
  try {
    createArchive(dir.filePath(kDefaultDbFileName), kDefaultDbUserName, kDefaultDbPassword);
  } catch (const DatabaseError& error) {
    // createArchive reports failure by throwing; its text becomes the function's result.
    return error.text();
  }
  return {};
}

}  // namespace kvel::bench
