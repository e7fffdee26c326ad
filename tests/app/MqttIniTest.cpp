/*
 * Tests how readMqttSettings turns the [MQTT] section of a Win1251-encoded ini file into
 * MqttSettings. The fixture writes the file into a temporary folder, reads it through an IniFile
 * tied to a scripted operator, and records every line the reader logs. Defaults taken for absent
 * entries are expected to be silent. Each unclear entry is expected to be logged once and replaced
 * by its default. The password is expected to come only from a file in the program folder that no
 * one but its owner may read.
 */
#include "app/IniFile.h"
#include "app/MqttIni.h"
#include "core/Win1251.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace kvel {
namespace {

class MqttIniTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::ScriptedOperator op;
  test::RecordingLog log;
  IniFile ini{folder.file(QStringLiteral("kvel.ini")), op};

  // Rewrites the whole file on each call, always starting with the header, ENABLED=1 and a HOST,
  // so a case only adds the lines it tests. The temporary folder is passed as the program folder,
  // which is where the spool folder and the password file are expected.
  MqttSettings read(const QString& lines) {
    folder.write(QStringLiteral("kvel.ini"), toWin1251(QStringLiteral("[MQTT]\nENABLED=1\nHOST=broker\n") + lines));
    return readMqttSettings(ini, folder.path(), QStringLiteral("edge-host"), log);
  }
};

TEST_F(MqttIniTest, OffUnlessSwitchedOnAndPlainDefaultsWhenOn) {
  // Written without read(): a word such as yes leaves MQTT off, while the ENABLED=1 that read()
  // writes switches it on.
  folder.write(QStringLiteral("kvel.ini"), "[MQTT]\nENABLED=yes\nHOST=broker\n");
  EXPECT_FALSE(readMqttSettings(ini, folder.path(), QStringLiteral("edge-host"), log).enabled);
  const MqttSettings s = read({});
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.port, 1883);
  EXPECT_FALSE(s.tls);
  EXPECT_EQ(s.edgeNodeId, QStringLiteral("edge-host"));
  EXPECT_EQ(s.groupId, QStringLiteral("KVEL"));
  EXPECT_TRUE(s.primaryHostId.isEmpty());
  EXPECT_EQ(s.keepAliveS, kDefaultMqttKeepAliveS);
  // The limit is kept in megabytes and shifted left by 20 into bytes, so 1 MB would give 1048576.
  EXPECT_EQ(s.spoolLimitBytes, kDefaultMqttSpoolMb << 20);
  EXPECT_EQ(s.spoolFolder, QDir(folder.path()).filePath(QStringLiteral("mqtt-spool")));
  EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(MqttIniTest, UnclearValuesAreLoggedAndTheSafeDefaultTaken) {
  // Each case holds one ini line, the start of the single log line it must cause, and a check of
  // the value taken instead. The PORT=abc case shows that the fallback port follows TLS, 8883
  // rather than 1883. The id cases show that '/', '#' and '+' are each replaced by '_'.
  const struct {
    const char* line;
    const char* logged;  // the start of the log line
    std::function<bool(const MqttSettings&)> holds;
  } cases[] = {
      {"PORT=0", "MQTT: PORT=0", [](const MqttSettings& s) { return s.port == 1883; }},
      {"TLS=1\nPORT=abc", "MQTT: PORT=abc", [](const MqttSettings& s) { return s.tls && s.port == 8883; }},
      {"TLS=2", "MQTT: TLS=2", [](const MqttSettings& s) { return !s.tls; }},
      {"KEEPALIVE_S=-5", "MQTT: KEEPALIVE_S=-5",
       [](const MqttSettings& s) { return s.keepAliveS == kDefaultMqttKeepAliveS; }},
      {"SPOOL_MB=lots", "MQTT: SPOOL_MB=lots",
       [](const MqttSettings& s) { return s.spoolLimitBytes == kDefaultMqttSpoolMb << 20; }},
      {"EDGE_NODE_ID=line/1#", "MQTT: EDGE_NODE_ID=line/1#",
       [](const MqttSettings& s) { return s.edgeNodeId == QStringLiteral("line_1_"); }},
      {"GROUP_ID=a+b", "MQTT: GROUP_ID=a+b", [](const MqttSettings& s) { return s.groupId == QStringLiteral("a_b"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Cleared per case so that the count of exactly one log line belongs to this case alone.
    log.lines.clear();
    const MqttSettings s = read(QString::fromLatin1(c.line));
    EXPECT_TRUE(c.holds(s));
    EXPECT_EQ(log.countStartingWith(QString::fromLatin1(c.logged)), 1)
        << log.lines.join(QLatin1Char('\n')).toStdString();
  }
}

TEST_F(MqttIniTest, PasswordOnlyFromAFileTheOwnerAloneMayRead) {
  const QString passwordFile = folder.file(QStringLiteral("mqtt-password"));
  folder.write(QStringLiteral("mqtt-password"), "s3cret\n");
  // Only read and write for the owner yields the password; any read bit for group or others gives
  // an empty password instead.
  const struct {
    QFileDevice::Permissions permissions;
    const char* password;
  } cases[] = {
      {QFileDevice::ReadOwner | QFileDevice::WriteOwner, "s3cret"},
      {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup, ""},
      {QFileDevice::ReadOwner | QFileDevice::ReadOther, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(QFile::setPermissions(passwordFile, c.permissions));
    log.lines.clear();
    const MqttSettings s = read(QStringLiteral("USER=site1"));
    EXPECT_EQ(s.password, QString::fromLatin1(c.password));
    // A log line is expected exactly when the file was refused, and no log line may contain the
    // password text.
    EXPECT_EQ(log.lines.isEmpty(), s.password == QStringLiteral("s3cret"));
    EXPECT_FALSE(log.lines.join(QLatin1Char(' ')).contains(QStringLiteral("s3cret")));
  }
}

}  // namespace
}  // namespace kvel
