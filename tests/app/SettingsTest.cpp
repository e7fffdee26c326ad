/*
 * Tests the readers in Settings for the [GENERAL], [serialcomm] and [OPCUA] sections. Each test
 * writes the ini file, calls one reader, and checks that absent or unclear values fall back to the
 * built-in value or to the default the caller passes. Section and key names match in either case,
 * as "[opcua]\nport=" shows. Numbers may be decimal or hexadecimal with a 0x or $ prefix. Reading
 * never writes defaults back to the file.
 */
#include "app/IniFile.h"
#include "app/Settings.h"
#include "core/Win1251.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kvel {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::ScriptedOperator op;
  IniFile ini{folder.file(QStringLiteral("kvel.ini")), op};

  // Encodes to Win1251 first, so Cyrillic values such as a user name must come back unchanged.
  Settings readGeneral(const QString& lines) {
    folder.write(QStringLiteral("kvel.ini"), toWin1251(QStringLiteral("[GENERAL]\n") + lines));
    return readSettings(ini, folder.path());
  }
};

TEST_F(SettingsTest, AbsentFileGivesDefaultsWithTheDatabaseBesideTheProgram) {
  const Settings s = readSettings(ini, folder.path());
  EXPECT_FALSE(s.logEnabled);
  EXPECT_EQ(s.dbFileName, QDir(folder.path()).filePath(QStringLiteral("data.fdb")));
  EXPECT_EQ(s.dbUserName, QStringLiteral("SYSDBA"));
  EXPECT_EQ(s.dbPassword, QString(kDefaultDbPassword));
  EXPECT_EQ(s.archivePeriodMs, 5000);
  EXPECT_EQ(s.archiveDepth, 0);
  EXPECT_EQ(s.mainCfg, QString());
  EXPECT_EQ(s.graphPeriod, 0);
  // Reading alone must not create the ini file.
  EXPECT_FALSE(QFile::exists(ini.path())) << "defaults are not written";
}

TEST_F(SettingsTest, EmptyDatabaseTextsTakeTheirStandInsAndOthersAreKept) {
  // A quoted empty value counts as empty, just like a value with nothing after the '='.
  Settings s = readGeneral("DB_FILE_NAME=\nDB_USER_NAME=\nDB_PASSWORD=\"\"\n");
  EXPECT_EQ(s.dbFileName, QDir(folder.path()).filePath(QStringLiteral("data.fdb")));
  EXPECT_EQ(s.dbUserName, QStringLiteral("SYSDBA"));
  EXPECT_EQ(s.dbPassword, QString(kDefaultDbPassword));

  // Values that are present are kept as written: a path with a server prefix, a Cyrillic user
  // name, and numbers inside their ranges.
  s = readGeneral(
      "DB_FILE_NAME=server:/db/archive.fdb\nDB_USER_NAME=оператор\nDB_PASSWORD=pw\nMAIN_CFG=/cfg/a.cfg\n"
      "DB_PERIOD=10000\nDB_DEPTH=6\nGRAPH_PERIOD=7\n");
  EXPECT_EQ(s.dbFileName, QStringLiteral("server:/db/archive.fdb"));
  EXPECT_EQ(s.dbUserName, QStringLiteral("оператор"));
  EXPECT_EQ(s.dbPassword, QStringLiteral("pw"));
  EXPECT_EQ(s.mainCfg, QStringLiteral("/cfg/a.cfg"));
  EXPECT_EQ(s.archivePeriodMs, 10000);
  EXPECT_EQ(s.archiveDepth, 6);
  EXPECT_EQ(s.graphPeriod, 7);
}

TEST_F(SettingsTest, LogIsOnForAnyNumberButZero) {
  // Any number other than zero switches the log on, including negatives, 0x hex, and numbers with
  // spaces around them. An empty value or a word leaves the log off.
  const std::pair<QByteArray, bool> cases[] = {
      {"", false},       {"LOG=0\n", false}, {"LOG=\n", false},    {"LOG=abc\n", false},
      {"LOG=1\n", true}, {"LOG=-1\n", true}, {"LOG=0x10\n", true}, {"LOG= 2 \n", true},
  };
  for (const auto& [line, on] : cases) EXPECT_EQ(readGeneral(line).logEnabled, on) << line.toStdString();
}

TEST_F(SettingsTest, IndexesOutsideTheirListsAndNegativePeriodsFallBack) {
  struct Case {
    QByteArray lines;
    qint64 periodMs;
    int depth;
    int graphPeriod;
  };
  // Row 1: a period of 0 is kept, but DB_DEPTH=7 and GRAPH_PERIOD=8 lie outside their lists and
  // fall back to 0. Row 2: negatives fall back to 5000 ms and 0. Row 3: $7FFFFFFF is read as
  // 2147483647 and 0x3 as 3. Row 4: a word, and values that do not fit in an int (0xFFFFFFFF,
  // 2147483648), fall back.
  const Case cases[] = {
      {"DB_PERIOD=0\nDB_DEPTH=7\nGRAPH_PERIOD=8\n", 0, 0, 0},
      {"DB_PERIOD=-1\nDB_DEPTH=-1\nGRAPH_PERIOD=-1\n", 5000, 0, 0},
      {"DB_PERIOD=$7FFFFFFF\nDB_DEPTH=0x3\nGRAPH_PERIOD=$5\n", 0x7FFFFFFF, 3, 5},
      {"DB_PERIOD=x\nDB_DEPTH=0xFFFFFFFF\nGRAPH_PERIOD=2147483648\n", 5000, 0, 0},
  };
  for (const Case& c : cases) {
    const Settings s = readGeneral(c.lines);
    EXPECT_EQ(s.archivePeriodMs, c.periodMs) << c.lines.toStdString();
    EXPECT_EQ(s.archiveDepth, c.depth) << c.lines.toStdString();
    EXPECT_EQ(s.graphPeriod, c.graphPeriod) << c.lines.toStdString();
  }
}

TEST_F(SettingsTest, NoAnswerLimitIsMillisecondsAndZeroForAnythingElse) {
  // Only a number from zero upward is taken as the limit in milliseconds; an absent value, a
  // negative or a word gives 0.
  const std::pair<QByteArray, int> cases[] = {
      {"", 0},
      {"NO_ANSWER_MS=15000\n", 15000},
      {"NO_ANSWER_MS=-5\n", 0},
      {"NO_ANSWER_MS=x\n", 0},
  };
  for (const auto& [line, limit] : cases) EXPECT_EQ(readGeneral(line).noAnswerLimitMs, limit) << line.toStdString();
}

TEST_F(SettingsTest, SerialCommGivesItsEntriesInFileOrderEachPathOnce) {
  // A missing file gives an empty list, not an error.
  EXPECT_TRUE(readSerialComm(ini).isEmpty());
  // The empty entry is skipped, and again=/tmp/vcom0 is dropped because that path already came
  // under sim, so the first key wins. Lines after [GENERAL] are not part of the section.
  folder.write(QStringLiteral("kvel.ini"),
               "[serialcomm]\nsim=/tmp/vcom0\npts=/dev/pts/7\nempty=\nagain=/tmp/vcom0\n[GENERAL]\nLOG=0\n");
  const QList<RegisteredPort> entries = readSerialComm(ini);
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].key, QStringLiteral("sim"));
  EXPECT_EQ(entries[0].path, QStringLiteral("/tmp/vcom0"));
  EXPECT_EQ(entries[1].key, QStringLiteral("pts"));
  EXPECT_EQ(entries[1].path, QStringLiteral("/dev/pts/7"));
}

TEST_F(SettingsTest, OpcUaPortComesFromItsSectionWithinTheTcpRange) {
  // Only 1 to 65535 is accepted: 0x12C0 reads as 4800, while 0, 65536, -1 and a word give the
  // default 4840 passed in.
  const struct {
    const char* lines;
    quint16 port;
  } cases[] = {
      {"", 4840},
      {"[opcua]\nport=4841\n", 4841},
      {"[OPCUA]\nPORT=0x12C0\n", 4800},
      {"[OPCUA]\nPORT=0\n", 4840},
      {"[OPCUA]\nPORT=65536\n", 4840},
      {"[OPCUA]\nPORT=-1\n", 4840},
      {"[OPCUA]\nPORT=opc\n", 4840},
  };
  for (const auto& c : cases) {
    folder.write(QStringLiteral("kvel.ini"), c.lines);
    EXPECT_EQ(readOpcUaPort(ini, 4840), c.port) << c.lines;
  }
}

TEST_F(SettingsTest, OpcUaListensOnLoopbackUnlessTheAddressesAreClear) {
  // The fallback is passed in by the caller, so the same list both supplies the default and is
  // what the unclear cases must return.
  const QList<QHostAddress> loopback{QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
  const QHostAddress v4(QStringLiteral("192.168.10.5"));
  const QHostAddress v6(QStringLiteral("fd00::5"));
  // Spaces around entries are trimmed, so " * " means any address. An IPv6 address may be written
  // in brackets, and a repeated address is kept once, in its first position. A host name, a
  // trailing comma, '*' mixed with addresses, or an octet of 256 each make the whole list fall
  // back.
  const struct {
    const char* lines;
    QList<QHostAddress> listen;
  } cases[] = {
      {"", loopback},
      {"[OPCUA]\nLISTEN=\n", loopback},
      {"[OPCUA]\nLISTEN= * \n", {QHostAddress(QHostAddress::Any)}},
      {"[OPCUA]\nLISTEN=192.168.10.5\n", {v4}},
      {"[OPCUA]\nLISTEN=192.168.10.5, [fd00::5],192.168.10.5\n", {v4, v6}},
      // Anything unclear opens nothing wider than loopback.
      {"[OPCUA]\nLISTEN=192.168.10.5, plant-host\n", loopback},
      {"[OPCUA]\nLISTEN=192.168.10.5,\n", loopback},
      {"[OPCUA]\nLISTEN=*, 192.168.10.5\n", loopback},
      {"[OPCUA]\nLISTEN=192.168.10.256\n", loopback},
  };
  for (const auto& c : cases) {
    folder.write(QStringLiteral("kvel.ini"), c.lines);
    EXPECT_EQ(readOpcUaListen(ini, loopback), c.listen) << c.lines;
  }
}

TEST_F(SettingsTest, OpcUaConnectionsPerPeerWithinOneAndTheTotal) {
  // Accepted only from 1 up to the total passed in, here 120: 121, 0 and -3 each give the default
  // 20.
  const struct {
    const char* lines;
    std::size_t count;
  } cases[] = {
      {"", 20},
      {"[OPCUA]\nPEER_CONNECTIONS=5\n", 5},
      {"[OPCUA]\nPEER_CONNECTIONS=120\n", 120},
      {"[OPCUA]\nPEER_CONNECTIONS=121\n", 20},
      {"[OPCUA]\nPEER_CONNECTIONS=0\n", 20},
      {"[OPCUA]\nPEER_CONNECTIONS=-3\n", 20},
  };
  for (const auto& c : cases) {
    folder.write(QStringLiteral("kvel.ini"), c.lines);
    EXPECT_EQ(readOpcUaPeerConnections(ini, 20, 120), c.count) << c.lines;
  }
}

TEST_F(SettingsTest, OpcUaSessionTimeoutWithinTenSecondsAndAnHour) {
  // The file gives seconds and the reader returns milliseconds, so 60 gives 60000. Here 9 s and
  // 3601 s fall outside the range and give the 600000 ms default passed in.
  const struct {
    const char* lines;
    double ms;
  } cases[] = {
      {"", 600000},
      {"[OPCUA]\nSESSION_TIMEOUT=60\n", 60000},
      {"[OPCUA]\nSESSION_TIMEOUT=3600\n", 3600000},
      {"[OPCUA]\nSESSION_TIMEOUT=9\n", 600000},
      {"[OPCUA]\nSESSION_TIMEOUT=3601\n", 600000},
  };
  for (const auto& c : cases) {
    folder.write(QStringLiteral("kvel.ini"), c.lines);
    EXPECT_EQ(readOpcUaSessionTimeoutMs(ini, 600000), c.ms) << c.lines;
  }
}

TEST_F(SettingsTest, OpcUaAccessDefaultsToAnonymousOnLoopbackOnly) {
  // By default anonymous access is allowed and the insecure offer is off. Only 0 or 1 changes
  // either one; a value such as 2, no or yes keeps the default.
  const struct {
    const char* lines;
    bool anonymous;
    bool insecure;
  } cases[] = {
      {"", true, false},
      {"[OPCUA]\nANONYMOUS=0\nINSECURE=1\n", false, true},
      {"[OPCUA]\nANONYMOUS=2\nINSECURE=2\n", true, false},
      {"[OPCUA]\nANONYMOUS=no\nINSECURE=yes\n", true, false},
  };
  for (const auto& c : cases) {
    folder.write(QStringLiteral("kvel.ini"), c.lines);
    const OpcUaAccess access = readOpcUaAccess(ini);
    EXPECT_EQ(access.allowAnonymous, c.anonymous) << c.lines;
    EXPECT_EQ(access.offerInsecure, c.insecure) << c.lines;
  }
}

}  // namespace
}  // namespace kvel
