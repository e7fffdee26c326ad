/*
 * Turns kvel.ini into start-up values, falling back to defaults wherever a key is missing or out
 * of range. readSettings fills Settings from GENERAL, and the readOpcUa* functions each read one
 * key of OPCUA on their own. Every reader goes through IniFile's readText or readInteger with a
 * default, so an absent key and a bad key both end in a known value, never in an error.
 */
#include "app/Settings.h"

#include "app/IniFile.h"

#include <QDir>

#include <algorithm>

namespace kvel {
namespace {

// An index outside 0..count-1 becomes 0, e.g. DB_DEPTH=9 with 7 depths gives 0, the first entry.
int indexInRange(qint32 value, int count) { return value >= 0 && value < count ? value : 0; }

// Megabytes; 0 is no limit, a negative value takes the default.
qint64 logLimitBytes(const IniFile& file, QLatin1StringView key, qint32 defaultMb) {
  const qint32 mb = file.readInteger(ini::General, key, defaultMb);
  // Megabytes to bytes by a shift of 20, done in 64 bits so large limits do not overflow: 100
  // gives 104,857,600, 0 stays 0, and -5 falls back to defaultMb.
  return qint64{mb < 0 ? defaultMb : mb} << 20;
}

QString orDefault(const QString& value, QLatin1StringView fallback) {
  // Only an empty text is replaced, so a value made only of blanks is kept as it stands.
  return value.isEmpty() ? QString(fallback) : value;
}

}  // namespace

Settings readSettings(const IniFile& file, const QString& programDir) {
  Settings s;
  // LOG is text first; text that is not a number leaves the log off.
  s.logEnabled = parseIniInteger(file.readText(ini::General, ini::Log, QStringLiteral("0"))).value_or(0) != 0;
  s.logLimits = {logLimitBytes(file, ini::LogFileMb, kDefaultLogFileMb),
                 logLimitBytes(file, ini::LogTotalMb, kDefaultLogTotalMb)};
  s.dbFileName = file.readText(ini::General, ini::DbFileName);
  // A missing file name puts the default database file in the program's own folder, not the
  // working folder.
  if (s.dbFileName.isEmpty()) s.dbFileName = QDir(programDir).filePath(kDefaultDbFileName);
  s.dbUserName = orDefault(file.readText(ini::General, ini::DbUserName), kDefaultDbUserName);
  s.dbPassword = orDefault(file.readText(ini::General, ini::DbPassword), kDefaultDbPassword);
  const qint32 period = file.readInteger(ini::General, ini::DbPeriod, kDefaultArchivePeriodMs);
  // A negative period takes the default, but 0 is kept, since it means archiving each value as it
  // arrives.
  s.archivePeriodMs = period < 0 ? kDefaultArchivePeriodMs : period;
  s.archiveDepth = indexInRange(file.readInteger(ini::General, ini::DbDepth, 0), kArchiveDepthCount);
  const qint32 spool = file.readInteger(ini::General, ini::DbSpoolMb, kDefaultSpoolLimitMb);
  // Unlike the period, 0 is not a valid spool size, so both 0 and negative values take the
  // default.
  s.spoolLimitMb = spool > 0 ? spool : kDefaultSpoolLimitMb;
  s.mainCfg = file.readText(ini::General, ini::MainCfg);
  s.graphPeriod = indexInRange(file.readInteger(ini::General, ini::GraphPeriod, 0), kGraphPeriodCount);
  // A negative time-out is raised to 0, which then means the round-robin-based limit.
  s.noAnswerLimitMs = std::max(0, file.readInteger(ini::General, ini::NoAnswerMs, 0));
  return s;
}

QList<RegisteredPort> readSerialComm(const IniFile& file) {
  QList<RegisteredPort> entries;
  for (const QString& key : file.keys(ini::SerialComm)) {
    const QString path = file.readText(ini::SerialComm, key);
    // A linear search over the entries read so far, so when two keys name the same path, only the
    // first key in file order is kept.
    const bool known =
        std::any_of(entries.begin(), entries.end(), [&](const RegisteredPort& e) { return e.path == path; });
    // Keys with an empty path are skipped, so they never register a port.
    if (!path.isEmpty() && !known) entries.append({key, path});
  }
  return entries;
}

quint16 readOpcUaPort(const IniFile& file, quint16 defaultPort) {
  const qint32 port = file.readInteger(ini::OpcUa, ini::Port, defaultPort);
  // The check is done on the 32-bit value before narrowing, so 70000 gives the default instead of
  // wrapping to 4464.
  return port >= 1 && port <= 65535 ? static_cast<quint16>(port) : defaultPort;
}

QList<QHostAddress> readOpcUaListen(const IniFile& file, const QList<QHostAddress>& loopback) {
  const QString text = file.readText(ini::OpcUa, ini::Listen).trimmed();
  if (text.isEmpty()) return loopback;
  if (text == QLatin1String("*")) return {QHostAddress(QHostAddress::Any)};
  QList<QHostAddress> addresses;
  for (QString entry : text.split(QLatin1Char(','))) {
    entry = entry.trimmed();
    // An IPv6 address may be written in brackets, as in "[::1]"; they are removed before parsing.
    if (entry.startsWith(QLatin1Char('[')) && entry.endsWith(QLatin1Char(']'))) entry = entry.mid(1, entry.size() - 2);
    QHostAddress address;
    // One entry that does not parse throws away the whole list, including addresses already
    // accepted.
    if (!address.setAddress(entry)) return loopback;
    // A repeated address is listed once.
    if (!addresses.contains(address)) addresses.append(address);
  }
  return addresses;
}

std::size_t readOpcUaPeerConnections(const IniFile& file, std::size_t defaultCount, std::size_t most) {
  const qint32 count = file.readInteger(ini::OpcUa, ini::PeerConnections, static_cast<qint32>(defaultCount));
  // The count >= 1 test runs first, so the cast to size_t never sees a negative number.
  return count >= 1 && static_cast<std::size_t>(count) <= most ? static_cast<std::size_t>(count) : defaultCount;
}

double readOpcUaSessionTimeoutMs(const IniFile& file, double defaultMs) {
  // The fallback read is 0, which lies outside 10..3600, so a missing key also ends in defaultMs;
  // 30 gives 30000.0.
  const qint32 secs = file.readInteger(ini::OpcUa, ini::SessionTimeout, 0);
  return secs >= 10 && secs <= 3600 ? secs * 1000.0 : defaultMs;
}

OpcUaAccess readOpcUaAccess(const IniFile& file) {
  // The two keys are tested differently: ANONYMOUS=2 still allows anonymous users, while
  // INSECURE=2 does not offer the insecure policy.
  return {file.readInteger(ini::OpcUa, ini::Anonymous, 1) != 0, file.readInteger(ini::OpcUa, ini::Insecure, 0) == 1};
}

}  // namespace kvel
