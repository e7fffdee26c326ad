#include "app/Settings.h"

#include "app/IniFile.h"

#include <QDir>

namespace kvel {
namespace {

int indexInRange(qint32 value, int count) { return value >= 0 && value < count ? value : 0; }

QString orDefault(const QString& value, QLatin1StringView fallback) {
  return value.isEmpty() ? QString(fallback) : value;
}

}  // namespace

Settings readSettings(const IniFile& file, const QString& programDir) {
  Settings s;
  // LOG is text first; text that is not a number leaves the log off.
  s.logEnabled = parseIniInteger(file.readText(ini::General, ini::Log, QStringLiteral("0"))).value_or(0) != 0;
  s.dbFileName = file.readText(ini::General, ini::DbFileName);
  if (s.dbFileName.isEmpty()) s.dbFileName = QDir(programDir).filePath(kDefaultDbFileName);
  s.dbUserName = orDefault(file.readText(ini::General, ini::DbUserName), kDefaultDbUserName);
  s.dbPassword = orDefault(file.readText(ini::General, ini::DbPassword), kDefaultDbPassword);
  const qint32 period = file.readInteger(ini::General, ini::DbPeriod, kDefaultArchivePeriodMs);
  s.archivePeriodMs = period < 0 ? kDefaultArchivePeriodMs : period;
  s.archiveDepth = indexInRange(file.readInteger(ini::General, ini::DbDepth, 0), kArchiveDepthCount);
  s.mainCfg = file.readText(ini::General, ini::MainCfg);
  s.graphPeriod = indexInRange(file.readInteger(ini::General, ini::GraphPeriod, 0), kGraphPeriodCount);
  return s;
}

QStringList readSerialCommPaths(const IniFile& file) {
  QStringList paths;
  for (const QString& key : file.keys(ini::SerialComm)) {
    const QString path = file.readText(ini::SerialComm, key);
    if (!path.isEmpty() && !paths.contains(path)) paths.append(path);
  }
  return paths;
}

quint16 readOpcUaPort(const IniFile& file, quint16 defaultPort) {
  const qint32 port = file.readInteger(ini::OpcUa, ini::Port, defaultPort);
  return port >= 1 && port <= 65535 ? static_cast<quint16>(port) : defaultPort;
}

OpcUaAccess readOpcUaAccess(const IniFile& file) {
  return {file.readInteger(ini::OpcUa, ini::Anonymous, 1) != 0, file.readInteger(ini::OpcUa, ini::Insecure, 0) == 1};
}

}  // namespace kvel
