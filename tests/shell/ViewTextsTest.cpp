/*
 * Table-driven checks of the text and picture helpers behind the window: argument parsing, the
 * window caption, the tree's parameter rows, quality, value and time texts, and tree pictures. The
 * fixture names every parameter code P<code> and names the configuration, so captions and row keys
 * can be compared whole.
 */
#include "app/ParameterRows.h"
#include "app/ProcessArguments.h"
#include "app/WindowTitle.h"
#include "config/Configuration.h"
#include "config/DeviceCatalog.h"
#include "config/FixedName.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvel {
namespace {

TEST(ProcessArgumentsTest, ConfigPathAndHiddenStart) {
  struct Case {
    QStringList arguments;
    QString configPath;
    bool startHidden;
  };
  // By these cases only the lowercase "-f:" prefix sets a path, the last one wins, and an empty
  // path leaves it empty. "xEMBED" and "/embedding" start hidden while "-EMBE" and "--embed" do
  // not, so any change to the matching must keep all four.
  const std::vector<Case> cases = {
      {{}, {}, false},
      {{"-f:/srv/a.cfg"}, "/srv/a.cfg", false},
      {{"-f:/srv/a.cfg", "x", "-f:/srv/b.cfg"}, "/srv/b.cfg", false},
      {{"-F:/srv/a.cfg"}, {}, false},
      {{"-f:"}, {}, false},
      {{"-Embedding"}, {}, true},
      {{"/embedding"}, {}, true},
      {{"xEMBED"}, {}, true},
      {{"-EMBE"}, {}, false},
      {{"--embed"}, {}, false},
      {{"-f:/a.cfg", "-Embedding"}, "/a.cfg", true},
  };
  for (const Case& c : cases) {
    const ProcessArguments parsed = parseProcessArguments(c.arguments);
    EXPECT_EQ(parsed.configPath, c.configPath) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(parsed.startHidden, c.startHidden) << c.arguments.join(' ').toStdString();
  }
}

class ConfigurationFixture : public ::testing::Test {
 protected:
  std::unique_ptr<Configuration> config = std::make_unique<Configuration>();
  DeviceCatalog catalog;

  void SetUp() override {
    for (int code = 0; code < kParameterCodes; ++code)
      setFixedName(catalog.parameterDefs[code].name, QStringLiteral("P%1").arg(code));
    config->configName = QStringLiteral("Новая");
  }
  std::vector<ParameterRow> rows(int point, int device) {
    std::vector<ParameterRow> result;
    forEachParameterRow(*config, catalog, point, device, [&](const ParameterRow& row) { result.push_back(row); });
    return result;
  }
};

TEST_F(ConfigurationFixture, TitleNamesVersionAndUnsavedState) {
  struct Case {
    bool withPoint, modified, untitled;
    QString caption;
    bool saveEnabled;
  };
  // From the table, the unsaved marker appears only with a point and modified set, and saving is
  // enabled only with a point and either modified or untitled; for example, {true, false, false}
  // gives no marker and no saving.
  const std::vector<Case> cases = {
      {false, false, true, "Новая - KVEL Quorralink v1.1.2.40 (beta)", false},
      {false, true, true, "Новая - KVEL Quorralink v1.1.2.40 (beta)", false},
      {true, true, true, "Новая - KVEL Quorralink v1.1.2.40 (Не сохранено) (beta)", true},
      {true, false, true, "Новая - KVEL Quorralink v1.1.2.40 (beta)", true},
      {true, false, false, "Новая - KVEL Quorralink v1.1.2.40 (beta)", false},
      {true, true, false, "Новая - KVEL Quorralink v1.1.2.40 (Не сохранено) (beta)", true},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty configuration, so a point from an earlier case does not carry
    // over; captions still begin with the name set in SetUp.
    config->clear();
    if (c.withPoint) config->appendPoint(u"A", "ttyS0", 4.2f, 1);
    config->modified = c.modified;
    config->untitled = c.untitled;
    const WindowTitle title = composeWindowTitle(*config, QStringLiteral("1.1.2.40"));
    EXPECT_EQ(title.caption, c.caption);
    EXPECT_EQ(title.fileSaveEnabled, c.saveEnabled) << title.caption.toStdString();
  }
}

TEST_F(ConfigurationFixture, DeviceRowsFollowCodesAndCarryKeys) {
  config->appendPoint(u"Адаптер_1", "ttyS0", 4.2f, 1);
  config->appendDevice(0, u"Первый", 0, 1, 0x1);
  // The mask selects codes 3 and 7, and rows come in ascending code order. The key's first six
  // digits are the point position, device position and code, two digits each, so the second
  // device's code 3 gives "000103".
  config->appendDevice(0, u"Устройство", 0, 5, (1u << 7) | (1u << 3));
  const auto device = rows(0, 1);
  ASSERT_EQ(device.size(), 2u);
  EXPECT_EQ(device[0].caption, QStringLiteral("P3"));
  EXPECT_EQ(device[0].key, QStringLiteral("000103|Адаптер_1.Устройство.P3"));
  EXPECT_EQ(device[1].caption, QStringLiteral("P7"));
  EXPECT_EQ(device[1].key, QStringLiteral("000107|Адаптер_1.Устройство.P7"));

  // The point's node lists every device's codes, captioned with the device's name.
  const auto point = rows(0, -1);
  // There are three rows: code 0 of the first device from mask 0x1, plus codes 3 and 7 of the
  // second.
  ASSERT_EQ(point.size(), 3u);
  EXPECT_EQ(point[0].caption, QStringLiteral("Первый.P0"));
  EXPECT_EQ(point[0].key, QStringLiteral("000000|Адаптер_1.Первый.P0"));
  EXPECT_EQ(point[2].caption, QStringLiteral("Устройство.P7"));
  EXPECT_EQ(point[2].key, device[1].key);

  // A point past the end, a device past the end and point -1 all give no rows rather than failing.
  EXPECT_TRUE(rows(1, -1).empty());
  EXPECT_TRUE(rows(0, 2).empty());
  EXPECT_TRUE(rows(-1, -1).empty());
}

TEST(ViewTextsTest, QualityTextAndPicture) {
  struct Case {
    std::int16_t quality;
    QString text;
    ImageIndex picture;
  };
  // Codes outside the named qualities (0, 0x40 and -1) fall back to the unknown text and no
  // picture.
  const std::vector<Case> cases = {
      {QualityGood, "Норма - без уточнений", ImageGood},
      {QualityNotConnected, "Плохое - устройство не подключено", ImageFault},
      {QualityNotResponding, "Плохое - устройство не отвечает", ImageFault},
      {0, "неизвестно", ImageNone},
      {0x40, "неизвестно", ImageNone},
      {-1, "неизвестно", ImageNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qualityText(c.quality), c.text);
    EXPECT_EQ(qualityImage(c.quality), c.picture) << c.quality;
  }
}

TEST(ViewTextsTest, ValuesHaveThreeDecimalsWithTheLocaleSeparator) {
  const QLocale c(QLocale::C);
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  // NoValue prints as an ordinary number, with three decimals and the locale's separator.
  EXPECT_EQ(valueText(NoValue, c), QStringLiteral("9999999.000"));
  EXPECT_EQ(valueText(NoValue, russian), QStringLiteral("9999999,000"));
  // The float nearest 12.1 sits just below it, and rounding to three decimals still shows 12,100.
  EXPECT_EQ(valueText(12.099853515625f, russian), QStringLiteral("12,100"));
  EXPECT_EQ(valueText(-0.5f, c), QStringLiteral("-0.500"));
  // A value this large switches to exponent notation, so only the leading digits and the 'E' are
  // checked.
  EXPECT_EQ(valueText(3.0e20f, c).left(3), QStringLiteral("3.0"));
  EXPECT_TRUE(valueText(3.0e20f, c).contains(QLatin1Char('E')));
}

TEST(ViewTextsTest, ReadTimesInShortDateAndLongTime) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  // 29 March 2011 08:07:06 is day 40631 plus the time of day.
  const double days = 40631.0 + (8 * 3600 + 7 * 60 + 6) / 86400.0;
  EXPECT_EQ(readTimeText(days, russian), QStringLiteral("29.03.2011 08:07:06"));
  // A code never read holds 0, and records from another machine can hold anything: no
  // time is shown for them rather than the epoch.
  for (double noTime : {0.0, 1e300, std::nan("")}) EXPECT_EQ(readTimeText(noTime, russian), QString()) << noTime;
  // One second past day zero falls on 30.12.1899, so day zero is shown only when it is exactly 0.
  EXPECT_EQ(readTimeText(1.0 / 86400.0, russian), QStringLiteral("30.12.1899 00:00:01"));
}

TEST(ViewTextsTest, TreePictures) {
  EXPECT_EQ(pointImage(false, false), ImageGood);  // port missing on this machine
  EXPECT_EQ(pointImage(true, true), ImageGood);
  EXPECT_EQ(pointImage(true, false), ImageFault);

  Device device{};
  EXPECT_EQ(deviceImage(device), ImageFault);  // never answered, even before the fourth poll
  device.answered = 1;
  // Up to three misses a device still shows good; the fourth turns it to fault.
  for (std::uint8_t misses : {0, 1, 3}) {
    device.missCount = misses;
    EXPECT_EQ(deviceImage(device), ImageGood) << int(misses);
  }
  device.missCount = 4;
  EXPECT_EQ(deviceImage(device), ImageFault);
}

}  // namespace
}  // namespace kvel
