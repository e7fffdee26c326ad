/*
 * Reads the MQTT section of the settings file into MqttSettings. Every value is checked through
 * SectionReader: empty entries take defaults, while out-of-range numbers and ids that sparkplugId
 * changes are replaced and logged. Relative file paths are resolved against the program folder.
 * The password comes from a separate file beside the program, and only when a user is given. When
 * MQTT is not enabled, all the other fields keep their defaults.
 */
#include "app/MqttIni.h"

#include "app/IniFile.h"
#include "core/LogSink.h"
#include "mqtt/SparkplugTopology.h"

#include <QDir>
#include <QFile>

namespace kvel {
namespace {

class SectionReader {
 public:
  SectionReader(const IniFile& file, LogSink& log) : m_file(file), m_log(log) {}

  // Every value is trimmed, so a value of only spaces counts as empty.
  QString text(const char* key) const { return m_file.readText(ini::Mqtt, QLatin1StringView(key)).trimmed(); }

  // An empty value takes the fallback without a log line. A value that is not a number, or lies
  // outside [least, most], is logged before falling back: PORT=70000 is above 65535, so the
  // default port is taken and reported.
  qint64 number(const char* key, qint64 fallback, qint64 least, qint64 most) const {
    const QString value = text(key);
    if (value.isEmpty()) return fallback;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (ok && number >= least && number <= most) return number;
    complain(key, value, QString::number(fallback));
    return fallback;
  }

  // A topic level: characters a topic cannot hold are replaced, and said so.
  QString id(const char* key, const QString& fallback) const {
    const QString value = text(key);
    if (value.isEmpty()) return sparkplugId(fallback);
    const QString id = sparkplugId(value);
    if (id != value) complain(key, value, id);
    return id;
  }

  // Nothing is written unless the log is on.
  void complain(const char* key, const QString& value, const QString& taken) const {
    if (m_log.isOn())
      m_log.writeLine(QStringLiteral("MQTT: %1=%2 не подходит, взято %3").arg(QLatin1String(key), value, taken));
  }

  void say(const QString& line) const {
    if (m_log.isOn()) m_log.writeLine(QStringLiteral("MQTT: ") + line);
  }

 private:
  const IniFile& m_file;
  LogSink& m_log;
};

QString besideProgram(const QString& programDir, const QString& path) {
  // An empty path stays empty instead of becoming the program folder; absolute paths pass through
  // unchanged.
  return path.isEmpty() ? path : QDir(programDir).absoluteFilePath(path);
}

QString readPassword(const QString& programDir, const SectionReader& reader) {
  QFile file(QDir(programDir).filePath(kMqttPasswordFileName));
  if (!file.exists()) return {};
  // The password is refused when the file is readable or writable by its group or by others.
  const QFileDevice::Permissions others =
      QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
  if (file.permissions() & others) {
    reader.say(QStringLiteral("файл %1 доступен не только владельцу: пароль не взят").arg(file.fileName()));
    return {};
  }
  if (!file.open(QIODevice::ReadOnly)) {
    reader.say(QStringLiteral("файл %1 не читается: пароль не взят").arg(file.fileName()));
    return {};
  }
  // Only the first line counts, with its line ending removed: "pw\r\n" becomes "pw".
  QByteArray line = file.readLine();
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

}  // namespace

MqttSettings readMqttSettings(const IniFile& file, const QString& programDir, const QString& hostName, LogSink& log) {
  const SectionReader reader(file, log);
  MqttSettings s;
  // Only exactly "1" enables MQTT; any other value leaves every other setting at its default.
  s.enabled = reader.text("ENABLED") == QLatin1String("1");
  if (!s.enabled) return s;
  s.host = reader.text("HOST");
  if (s.host.isEmpty()) {
    s.host = QStringLiteral("localhost");
    // The empty value is logged together with the host that was taken instead.
    reader.complain("HOST", {}, s.host);
  }
  s.tls = reader.number("TLS", 0, 0, 1) == 1;
  // TLS is read first because the default port depends on it.
  s.port = static_cast<quint16>(reader.number("PORT", s.tls ? kMqttTlsPort : kMqttPort, 1, 65535));
  s.caFile = besideProgram(programDir, reader.text("CA_FILE"));
  s.certFile = besideProgram(programDir, reader.text("CERT_FILE"));
  s.keyFile = besideProgram(programDir, reader.text("KEY_FILE"));
  s.user = reader.text("USER");
  if (!s.user.isEmpty()) s.password = readPassword(programDir, reader);
  s.groupId = reader.id("GROUP_ID", QStringLiteral("KVEL"));
  s.edgeNodeId = reader.id("EDGE_NODE_ID", hostName);
  const QString primary = reader.text("PRIMARY_HOST_ID");
  // The value is its own fallback. Since it is not empty, only the character check and its log
  // line apply.
  if (!primary.isEmpty()) s.primaryHostId = reader.id("PRIMARY_HOST_ID", primary);
  s.keepAliveS = static_cast<int>(reader.number("KEEPALIVE_S", kDefaultMqttKeepAliveS, 5, 3600));
  // Megabytes become bytes by shifting by 20: SPOOL_MB=8 gives 8388608. The largest allowed value,
  // 1 << 20 MB, gives 2^40 bytes, which fits in qint64.
  s.spoolLimitBytes = reader.number("SPOOL_MB", kDefaultMqttSpoolMb, 1, 1 << 20) << 20;
  s.spoolFolder = QDir(programDir).filePath(QStringLiteral("mqtt-spool"));
  return s;
}

}  // namespace kvel
