#pragma once

#include "acquisition/EnumComPorts.h"
#include "app/LogLimits.h"

#include <QHostAddress>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace kvel {

class IniFile;

// Names in kvel.ini, for the readers here and for the routines that write keys back.
namespace ini {
inline constexpr QLatin1StringView General("GENERAL");
inline constexpr QLatin1StringView Log("LOG");
inline constexpr QLatin1StringView LogFileMb("LOG_FILE_MB");
inline constexpr QLatin1StringView LogTotalMb("LOG_TOTAL_MB");
inline constexpr QLatin1StringView DbFileName("DB_FILE_NAME");
inline constexpr QLatin1StringView DbUserName("DB_USER_NAME");
inline constexpr QLatin1StringView DbPassword("DB_PASSWORD");
inline constexpr QLatin1StringView DbPeriod("DB_PERIOD");
inline constexpr QLatin1StringView DbDepth("DB_DEPTH");
inline constexpr QLatin1StringView DbSpoolMb("DB_SPOOL_MB");
inline constexpr QLatin1StringView MainCfg("MAIN_CFG");
inline constexpr QLatin1StringView GraphPeriod("GRAPH_PERIOD");
inline constexpr QLatin1StringView NoAnswerMs("NO_ANSWER_MS");
inline constexpr QLatin1StringView Devices("DEVICES");
inline constexpr QLatin1StringView DeviceParameters("D_P");
inline constexpr QLatin1StringView Parameters("PARAMETERS");
inline constexpr QLatin1StringView SerialComm("SERIALCOMM");
inline constexpr QLatin1StringView OpcUa("OPCUA");
inline constexpr QLatin1StringView Port("PORT");
inline constexpr QLatin1StringView Listen("LISTEN");
inline constexpr QLatin1StringView PeerConnections("PEER_CONNECTIONS");
inline constexpr QLatin1StringView SessionTimeout("SESSION_TIMEOUT");
inline constexpr QLatin1StringView Anonymous("ANONYMOUS");
inline constexpr QLatin1StringView Insecure("INSECURE");
}  // namespace ini

inline constexpr QLatin1StringView kSettingsFileName("kvel.ini");
// Stand-ins for empty database settings; they live only in memory, never in the file.
inline constexpr QLatin1StringView kDefaultDbFileName("data.fdb");
inline constexpr QLatin1StringView kDefaultDbUserName("SYSDBA");
inline constexpr QLatin1StringView kDefaultDbPassword("vaultpass");
inline constexpr qint32 kDefaultArchivePeriodMs = 5000;
// Rows that wait for the archive, on disk: about three and a half hours of a full-capacity
// site (40,960 values every 5 s).
inline constexpr qint32 kDefaultSpoolLimitMb = 1024;
inline constexpr int kArchiveDepthCount = 7;  // "без ограничений" .. "год"
inline constexpr int kGraphPeriodCount = 8;   // "15 минут" .. "24 часа"
// At full capacity the log grows 44-77 MB a minute: a file lasts one to two minutes, and
// the folder keeps the last quarter of an hour or more.
inline constexpr qint32 kDefaultLogFileMb = 100;
inline constexpr qint32 kDefaultLogTotalMb = 1000;

// What start-up takes from GENERAL.
struct Settings {
  bool logEnabled = false;
  LogLimits logLimits{qint64{kDefaultLogFileMb} << 20, qint64{kDefaultLogTotalMb} << 20};
  QString dbFileName;
  QString dbUserName;
  QString dbPassword;
  std::int64_t archivePeriodMs = kDefaultArchivePeriodMs;  // 0: values are archived as they arrive
  std::int32_t archiveDepth = 0;
  std::int64_t spoolLimitMb = kDefaultSpoolLimitMb;
  QString mainCfg;
  int graphPeriod = 0;
  // How long a device may go without an answer before its values turn bad; 0: a few round
  // robins of its point.
  std::int32_t noAnswerLimitMs = 0;
};

// Reads GENERAL with its defaults; the empty database texts take their stand-ins, and values
// outside the lists they index are brought to the first entry.
Settings readSettings(const IniFile& file, const QString& programDir);

// The entries of [SERIALCOMM], where extra serial devices are registered (virtual ports, stable
// links of USB adapters), in file order, each path once.
QList<RegisteredPort> readSerialComm(const IniFile& file);

// The TCP port of the OPC UA endpoint from [OPCUA] PORT; anything but 1..65535 gives the default.
quint16 readOpcUaPort(const IniFile& file, quint16 defaultPort);

// The addresses of [OPCUA] LISTEN: empty or missing gives `loopback`, "*" every address, else a
// comma-separated list of addresses. A list with anything that is not an address also gives
// `loopback`: a typing error never opens the endpoint wider than meant.
QList<QHostAddress> readOpcUaListen(const IniFile& file, const QList<QHostAddress>& loopback);

// [OPCUA] PEER_CONNECTIONS, the connections one address may hold; anything but 1..`most` gives
// `defaultCount`.
std::size_t readOpcUaPeerConnections(const IniFile& file, std::size_t defaultCount, std::size_t most);

// [OPCUA] SESSION_TIMEOUT, the longest session time-out granted to a client, in seconds, as
// milliseconds; anything but 10..3600 gives `defaultMs`.
double readOpcUaSessionTimeoutMs(const IniFile& file, double defaultMs);

// Who may use the OPC UA endpoint, from [OPCUA]: ANONYMOUS=0 refuses anonymous users (any other
// value, or none, accepts them); INSECURE=1 offers SecurityPolicy None and anonymous users also
// beyond loopback (any other value, or none, does not).
struct OpcUaAccess {
  bool allowAnonymous = true;
  bool offerInsecure = false;
};
OpcUaAccess readOpcUaAccess(const IniFile& file);

}  // namespace kvel
