/*
 * Checks that readDeviceCatalog fills a DeviceCatalog from a settings file. It covers the
 * parameter mask of each device type, the count and names of types, the limits on both, parameter
 * names looked up by code, and the reset on a second read. Each test writes the text in
 * Windows-1251 and reads it into one catalog object that is kept for the whole test.
 */
#include "app/CatalogReader.h"
#include "app/IniFile.h"
#include "config/DeviceCatalog.h"
#include "core/Win1251.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvel {
namespace {

class CatalogReaderTest : public ::testing::Test {
 protected:
  test::TempFolder folder;
  test::ScriptedOperator op;
  IniFile ini{folder.file(QStringLiteral("kvel.ini")), op};
  std::unique_ptr<DeviceCatalog> catalog = std::make_unique<DeviceCatalog>();

  // Returns a reference to the fixture's catalog, so a reference from an earlier call shows the
  // newest file once read is called again.
  const DeviceCatalog& read(const QString& text) {
    folder.write(QStringLiteral("kvel.ini"), toWin1251(text));
    readDeviceCatalog(ini, *catalog);
    return *catalog;
  }
};

TEST_F(CatalogReaderTest, MaskAcceptsHexAndDecimalAndFallsBackToNoParameters) {
  // Hex takes 0x or $ and decimal is plain. Text that is no number, an empty value and decimal
  // 4294967295 all give 0, while 0xFFFFFFFF gives every bit.
  const std::pair<QByteArray, std::uint32_t> cases[] = {
      {"0xF", 0xF},        {"15", 0xF},       {"abc", 0}, {"$1F", 0x1F}, {"0x80000000", 1u << 31},
      {"0xFFFFFFFF", ~0u}, {"4294967295", 0}, {"", 0},
  };
  for (const auto& [mask, expected] : cases) {
    EXPECT_EQ(read("[DEVICES]\nD0=T\n[D_P]\nP0=" + mask + "\n").typeMask(0), expected) << mask.toStdString();
  }
}

TEST_F(CatalogReaderTest, TypesAreCountedByKeysButNamedByPosition) {
  const DeviceCatalog& three = read("[DEVICES]\nD0=Уровнемер\nD1=Датчик давления\nD2=Термометр\n");
  ASSERT_EQ(three.typeCount, 3);
  EXPECT_EQ(three.typeName(1), QStringLiteral("Датчик давления"));
  for (int t = 0; t < 3; ++t) EXPECT_EQ(three.typeMask(t), 0u) << "no D_P section";

  // X and Y still count as two types, but with no D0 or D1 key both names are empty; P0 still sets
  // the mask of type 0.
  const DeviceCatalog& xy = read("[DEVICES]\nX=Уровнемер\nY=Датчик\n[D_P]\nP0=7\n");
  ASSERT_EQ(xy.typeCount, 2);
  EXPECT_EQ(xy.typeName(0), QString());
  EXPECT_EQ(xy.typeName(1), QString());
  EXPECT_EQ(xy.typeMask(0), 7u);
}

TEST_F(CatalogReaderTest, AtMost64TypesAndNamesCutTo63Characters) {
  QString text = QStringLiteral("[DEVICES]\n");
  // Seventy types with seventy-character names: only 64 types are kept and each name is cut to 63
  // characters.
  for (int t = 0; t < 70; ++t) text += QStringLiteral("D%1=%2\n").arg(t).arg(QString(70, QLatin1Char('n')));
  text += QStringLiteral("[PARAMETERS]\n0x1F=") + QString(70, QChar(u'Ж')) + QLatin1Char('\n');
  const DeviceCatalog& c = read(text);
  EXPECT_EQ(c.typeCount, 64);
  EXPECT_EQ(c.typeName(63), QString(63, QLatin1Char('n')));
  EXPECT_EQ(c.parameterName(0x1F), QString(63, QChar(u'Ж')));
}

TEST_F(CatalogReaderTest, ParameterNamesAreFoundWhateverTheCaseOfTheirKeys) {
  // The later 0xA key names the same code 10 as 0x0a and is ignored, because the first match wins.
  const DeviceCatalog& c = read("[parameters]\n0x0a=Уровень\n0X1f=Температура\n0x00=Давление\n0xA=нет\n");
  EXPECT_EQ(c.parameterName(0x0A), QStringLiteral("Уровень"));
  EXPECT_EQ(c.parameterName(0x1F), QStringLiteral("Температура"));
  EXPECT_EQ(c.parameterName(0x00), QStringLiteral("Давление"));
  EXPECT_EQ(c.parameterName(0x01), QString());
  // Every entry carries its own index as its code, whether it has a name or not.
  for (int code = 0; code < kParameterCodes; ++code) EXPECT_EQ(c.parameterDefs[code].code, code);
}

TEST_F(CatalogReaderTest, RereadingLeavesNothingOfTheEarlierCatalog) {
  read("[DEVICES]\nD0=A\nD1=B\n[D_P]\nP1=3\n[PARAMETERS]\n0x01=P\n");
  // The smaller file must clear type 1's mask and name, and parameter 1's name, that were left by
  // the first read.
  const DeviceCatalog& c = read("[DEVICES]\nD0=A\n");
  EXPECT_EQ(c.typeCount, 1);
  EXPECT_EQ(c.deviceTypes[1].paramMask, 0u);
  EXPECT_EQ(c.deviceTypes[1].name[0], 0);
  EXPECT_EQ(c.parameterName(1), QString());
}

}  // namespace
}  // namespace kvel
