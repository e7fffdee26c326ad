/*
 * Tests IniFile, which reads and writes a Windows-1251 settings file of [sections] and key=value
 * lines, and parseIniInteger, which turns its values into 32-bit integers. Reads match names
 * without regard to case, take the first match and fall back to the given default. Writes change
 * or add one line, keep the rest of the file and report failures to the operator.
 */
#include "app/IniFile.h"
#include "core/Win1251.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace kvel {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::ScriptedOperator op;
  IniFile ini{folder.file(QStringLiteral("kvel.ini")), op};

  // Written in Windows-1251, as settings files from the field are.
  void given(const QString& text) { folder.write(QStringLiteral("kvel.ini"), toWin1251(text)); }
  QByteArray onDisk() const { return folder.read(QStringLiteral("kvel.ini")); }
};

struct IntegerCase {
  const char16_t* text;
  // Empty when the text must be refused.
  std::optional<qint32> expected;
};

TEST(IniIntegerTest, ReadsDecimalAndBothHexFormsAsThe32BitPattern) {
  // Decimal takes an optional sign and must fit qint32. Hex after 0x, 0X or $ takes up to eight
  // digits, read as the unsigned 32-bit pattern, so 0xFFFFFFFF gives -1 and 0x80000000 gives the
  // least qint32. A stray character, a blank inside, or a prefix or sign alone is refused.
  const IntegerCase cases[] = {
      {u"15", 15},
      {u"+7", 7},
      {u"-15", -15},
      {u"0xF", 15},
      {u"0X0f", 15},
      {u"$F", 15},
      {u"$ff", 255},
      {u"0x80000000", std::numeric_limits<qint32>::min()},
      {u"0xFFFFFFFF", -1},
      {u"$7FFFFFFF", std::numeric_limits<qint32>::max()},
      {u"2147483647", std::numeric_limits<qint32>::max()},
      {u"-2147483648", std::numeric_limits<qint32>::min()},
      {u"2147483648", std::nullopt},
      {u"-2147483649", std::nullopt},
      {u"99999999999999999999", std::nullopt},
      {u"0x123456789", std::nullopt},
      {u"0x", std::nullopt},
      {u"$", std::nullopt},
      {u"0xG", std::nullopt},
      {u"abc", std::nullopt},
      {u"15abc", std::nullopt},
      {u"1 2", std::nullopt},
      {u"-", std::nullopt},
      {u"", std::nullopt},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(parseIniInteger(text), c.expected) << text.toStdString();
  }
}

TEST_F(IniFileTest, AbsentFileSectionKeyAndNonNumbersGiveTheDefault) {
  // With no file at all, each read gives its default.
  EXPECT_EQ(ini.readText("GENERAL", "MAIN_CFG", QStringLiteral("x")), QStringLiteral("x"));
  EXPECT_EQ(ini.readInteger("GENERAL", "DB_PERIOD", 5000), 5000);
  EXPECT_TRUE(ini.keys("DEVICES").isEmpty());
  EXPECT_FALSE(QFile::exists(ini.path())) << "reading must not create the file";

  given("[GENERAL]\nEMPTY=\nWORD=abc\nNUM=0x10\n");
  // A present but empty value is empty text but not a number, so readInteger gives its default for
  // it, as it does for WORD.
  EXPECT_EQ(ini.readText("GENERAL", "EMPTY", QStringLiteral("x")), QString()) << "present but empty is empty";
  EXPECT_EQ(ini.readInteger("GENERAL", "EMPTY", 7), 7);
  EXPECT_EQ(ini.readInteger("GENERAL", "WORD", 7), 7);
  EXPECT_EQ(ini.readInteger("GENERAL", "NUM", 7), 16);
  EXPECT_EQ(ini.readInteger("OTHER", "NUM", 7), 7);
  EXPECT_TRUE(op.errors().isEmpty());
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCaseAndTheFirstMatchWins) {
  // Only the first [general] section and its first Log key count; the later [GENERAL] with LOG=3
  // is never reached.
  given("[general]\nLog=1\nlog=2\n[Devices]\nd0=Уровнемер\nX=1\n[GENERAL]\nLOG=3\n");
  EXPECT_EQ(ini.readText("GENERAL", "LOG"), QStringLiteral("1"));
  EXPECT_EQ(ini.readText(u"dEvIcEs", u"D0"), QStringLiteral("Уровнемер"));
  // Keys keep the spelling and order they have in the file.
  EXPECT_EQ(ini.keys("DEVICES"), QStringList({QStringLiteral("d0"), QStringLiteral("X")}));
}

TEST_F(IniFileTest, ValuesLoseSurroundingBlanksAndOnePairOfQuotes) {
  // Blanks, tabs and a carriage return around keys and values are dropped. One pair of double
  // quotes is removed only when the value both starts and ends with one and has two or more
  // characters, so ""x"" keeps its inner pair and a lone quote stays.
  given(
      "[S]\n"
      "  plain  =  a b  \n"
      "quoted=\"  a b  \"\n"
      "twice=\"\"x\"\"\n"
      "inner=\"a\"b\"\n"
      "open=\"x\n"
      "single='x'\n"
      "onlyquote=\"\n"
      "empty=\"\"\n"
      "equals=a=b\n"
      "tab=\tv\t\r\n"
      "; comment=1\n"
      "no equals sign\n");
  const std::pair<const char*, QString> cases[] = {
      {"plain", QStringLiteral("a b")},    {"quoted", QStringLiteral("  a b  ")},
      {"twice", QStringLiteral("\"x\"")},  {"inner", QStringLiteral("a\"b")},
      {"open", QStringLiteral("\"x")},     {"single", QStringLiteral("'x'")},
      {"onlyquote", QStringLiteral("\"")}, {"empty", QString()},
      {"equals", QStringLiteral("a=b")},   {"tab", QStringLiteral("v")},
  };
  for (const auto& [key, expected] : cases)
    EXPECT_EQ(ini.readText("S", key, QStringLiteral("default")), expected) << key;
  EXPECT_EQ(ini.keys("S").size(), static_cast<qsizetype>(std::size(cases)))
      << "comments and lines without '=' are no keys";
}

TEST_F(IniFileTest, ValuesAreReadUpTo2047Characters) {
  // Longer values are cut to 2047 characters, and a value of exactly 2047 is kept whole.
  given("[GENERAL]\nMAIN_CFG=" + QByteArray(3000, 'a') + "\nEXACT=" + QByteArray(2047, 'b') + "\n");
  EXPECT_EQ(ini.readText("GENERAL", "MAIN_CFG"), QString(2047, QLatin1Char('a')));
  EXPECT_EQ(ini.readText("GENERAL", "EXACT"), QString(2047, QLatin1Char('b')));
}

TEST_F(IniFileTest, WritesChangeOneLineAndKeepOrderCommentsAndLineEnds) {
  given("; settings\r\n[GENERAL]\r\nLOG=1\r\nGraph_Period=3\r\nMAIN_CFG=a.cfg\r\n\r\n[DEVICES]\r\nD0=X\r\n");
  EXPECT_TRUE(ini.writeInteger("GENERAL", "GRAPH_PERIOD", 5));
  EXPECT_TRUE(ini.writeText("GENERAL", "DB_FILE_NAME", QStringLiteral("/srv/data.fdb")));
  EXPECT_TRUE(ini.writeText("D_P", "P0", QStringLiteral("15")));
  // GRAPH_PERIOD matches Graph_Period and is changed in place, keeping its spelling. The new key
  // goes after GENERAL's last key, before the blank line, the new section goes at the end, and new
  // lines take CRLF like the rest.
  EXPECT_EQ(onDisk(),
            "; settings\r\n[GENERAL]\r\nLOG=1\r\nGraph_Period=5\r\nMAIN_CFG=a.cfg\r\nDB_FILE_NAME=/srv/data.fdb\r\n"
            "\r\n[DEVICES]\r\nD0=X\r\n[D_P]\r\nP0=15\r\n");
  EXPECT_TRUE(op.errors().isEmpty());
}

TEST_F(IniFileTest, CyrillicTextRoundTripsInWindows1251) {
  const QString path = QStringLiteral("/home/оператор/Резервуары №2.cfg");
  ASSERT_TRUE(ini.writeText("GENERAL", "MAIN_CFG", path));
  EXPECT_EQ(onDisk(), "[GENERAL]\nMAIN_CFG=" + toWin1251(path) + "\n");
  EXPECT_TRUE(onDisk().contains("\xD0\xE5\xE7\xE5\xF0\xE2\xF3\xE0\xF0\xFB")) << "Резервуары in Windows-1251";
  EXPECT_EQ(ini.readText("GENERAL", "MAIN_CFG"), path);
}

TEST_F(IniFileTest, CreatedFileIsForItsOwnerOnlyAndAnExistingFileKeepsItsMode) {
  ASSERT_TRUE(ini.writeText("GENERAL", "DB_PASSWORD", QStringLiteral("secret")));
  // A new file is readable and writable by its owner only.
  EXPECT_EQ(QFile::permissions(ini.path()),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

  const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  ASSERT_TRUE(QFile::setPermissions(ini.path(), shared));
  // Rewriting keeps the wider mode the file already had.
  ASSERT_TRUE(ini.writeText("GENERAL", "DB_PASSWORD", QStringLiteral("other")));
  EXPECT_EQ(QFile::permissions(ini.path()), shared);
}

TEST_F(IniFileTest, FailedWriteIsReportedWithThePathAndTheNextWriteStillWorks) {
  // A plain file where a folder is needed makes the write fail.
  folder.write(QStringLiteral("plain"), "not a folder");
  IniFile unwritable(folder.file(QStringLiteral("plain/kvel.ini")), op);
  EXPECT_FALSE(unwritable.writeInteger("GENERAL", "GRAPH_PERIOD", 2));
  EXPECT_EQ(unwritable.readInteger("GENERAL", "GRAPH_PERIOD", 0), 0);
  // Exactly one error, naming the path, and the read still gives its default.
  EXPECT_EQ(op.errors(), QStringList{QStringLiteral("Unable to write to %1").arg(unwritable.path())});

  EXPECT_TRUE(ini.writeInteger("GENERAL", "GRAPH_PERIOD", 2));
  EXPECT_EQ(ini.readInteger("GENERAL", "GRAPH_PERIOD", 0), 2);
  // The failure leaves nothing behind: another IniFile sharing the operator writes and reads back,
  // and the error count stays at one.
  EXPECT_EQ(op.errors().size(), 1);
}

TEST_F(IniFileTest, ASettingsPathThatCannotBeReadIsNeverReplaced) {
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("kvel.ini")));
  EXPECT_FALSE(ini.writeText("GENERAL", "LOG", QStringLiteral("1")));
  // The write fails without removing the folder that stands at the settings path.
  EXPECT_TRUE(QFileInfo(ini.path()).isDir());
  EXPECT_EQ(op.errors().size(), 1);
}

TEST_F(IniFileTest, TextThatWouldBreakTheLineStructureIsRefusedAndTheFileKept) {
  given("[GENERAL]\nLOG=1\n");
  // A line break in the value, = in the key, ] in the section and an empty key are each refused
  // with one error, and the file is left unchanged byte for byte.
  EXPECT_FALSE(ini.writeText("GENERAL", "MAIN_CFG", QStringLiteral("a.cfg\n[DEVICES]\nD0=x")));
  EXPECT_FALSE(ini.writeText("GENERAL", "A=B", QStringLiteral("1")));
  EXPECT_FALSE(ini.writeText("GEN]ERAL", "A", QStringLiteral("1")));
  EXPECT_FALSE(ini.writeText("GENERAL", "", QStringLiteral("1")));
  EXPECT_EQ(onDisk(), "[GENERAL]\nLOG=1\n");
  EXPECT_EQ(op.errors().size(), 4);
}

}  // namespace
}  // namespace kvel
