#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kvel {

class IniFile;

// Names in kvel.ini, for the readers here and for the routines that write keys back.
namespace ini {
inline constexpr QLatin1StringView General("GENERAL");
inline constexpr QLatin1StringView Log("LOG");
inline constexpr QLatin1StringView DbFileName("DB_FILE_NAME");
inline constexpr QLatin1StringView DbUserName("DB_USER_NAME");
inline constexpr QLatin1StringView DbPassword("DB_PASSWORD");
inline constexpr QLatin1StringView DbPeriod("DB_PERIOD");
inline constexpr QLatin1StringView DbDepth("DB_DEPTH");
inline constexpr QLatin1StringView MainCfg("MAIN_CFG");
inline constexpr QLatin1StringView GraphPeriod("GRAPH_PERIOD");
inline constexpr QLatin1StringView Devices("DEVICES");
inline constexpr QLatin1StringView DeviceParameters("D_P");
inline constexpr QLatin1StringView Parameters("PARAMETERS");
inline constexpr QLatin1StringView SerialComm("SERIALCOMM");
inline constexpr QLatin1StringView OpcUa("OPCUA");
inline constexpr QLatin1StringView Port("PORT");
inline constexpr QLatin1StringView Anonymous("ANONYMOUS");
inline constexpr QLatin1StringView Insecure("INSECURE");
}  // namespace ini

inline constexpr QLatin1StringView kSettingsFileName("kvel.ini");
// Stand-ins for empty database settings; they live only in memory, never in the file.
inline constexpr QLatin1StringView kDefaultDbFileName("data.fdb");
inline constexpr QLatin1StringView kDefaultDbUserName("SYSDBA");
inline constexpr QLatin1StringView kDefaultDbPassword("vaultpass");
inline constexpr qint32 kDefaultArchivePeriodMs = 5000;
inline constexpr int kArchiveDepthCount = 7;  // "без ограничений" .. "год"
inline constexpr int kGraphPeriodCount = 8;   // "15 минут" .. "24 часа"

// What start-up takes from GENERAL.
struct Settings {
  bool logEnabled = false;
  QString dbFileName;
  QString dbUserName;
  QString dbPassword;
  std::int64_t archivePeriodMs = kDefaultArchivePeriodMs;  // 0: values are archived as they arrive
  std::int32_t archiveDepth = 0;
  QString mainCfg;
  int graphPeriod = 0;
};

// Reads GENERAL with its defaults; the empty database texts take their stand-ins, and values
// outside the lists they index are brought to the first entry.
Settings readSettings(const IniFile& file, const QString& programDir);

// The device paths of [SERIALCOMM], where virtual serial ports are registered, in file order.
QStringList readSerialCommPaths(const IniFile& file);

// The TCP port of the OPC UA endpoint from [OPCUA] PORT; anything but 1..65535 gives the default.
quint16 readOpcUaPort(const IniFile& file, quint16 defaultPort);

// Who may use the OPC UA endpoint, from [OPCUA]: ANONYMOUS=0 refuses anonymous users (any other
// value, or none, accepts them); INSECURE=1 offers SecurityPolicy None and anonymous users also
// beyond loopback (any other value, or none, does not).
struct OpcUaAccess {
  bool allowAnonymous = true;
  bool offerInsecure = false;
};
OpcUaAccess readOpcUaAccess(const IniFile& file);

}  // namespace kvel
