/*
 * Tests Configuration's fixed-size record arrays by reading them directly after each call:
 * appending points and devices, removing records, cutting names, clearing, and listing watched
 * parameters. The fixture's addPoints fills points in order, each with its own port and devices,
 * so each test can tell records apart by port or address. Each removal test checks two things: the
 * records that remain are renumbered, and the slot they left behind is zeroed.
 */
#include "config/Configuration.h"
#include "config/FixedName.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace kvel {
namespace {

// Returns true when every byte of the range is zero. The removal tests use it to prove that a
// vacated slot was wiped and does not still hold the old record.
bool allZero(const void* bytes, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return std::all_of(p, p + size, [](unsigned char b) { return b == 0; });
}

class ConfigurationTest : public ::testing::Test {
 protected:
  std::unique_ptr<Configuration> config = std::make_unique<Configuration>();

  // Point i gets the name Адаптер_{i+1}, port COM{i+1}, period 4.2 and enabled 1, plus devices at
  // addresses 1..devicesEach with mask 0x7. For example, addPoints(3, 2) gives ports COM1 to COM3,
  // and each point has devices at addresses 1 and 2.
  void addPoints(int count, int devicesEach) {
    for (int i = 0; i < count; ++i) {
      config->appendPoint(QStringLiteral("Адаптер_%1").arg(i + 1), QByteArray("COM") + QByteArray::number(i + 1), 4.2f,
                          1);
      for (int j = 0; j < devicesEach; ++j)
        config->appendDevice(i, QStringLiteral("Устройство"), 0, static_cast<std::uint8_t>(j + 1), 0x7);
    }
  }
};

TEST_F(ConfigurationTest, AppendPointWritesFixedLineSettings) {
  addPoints(1, 0);
  const ConnectionPoint& p = config->points[0];
  EXPECT_EQ(config->pointCount, 1);
  EXPECT_EQ(p.number, 0);
  EXPECT_EQ(fixedName(p.name), QStringLiteral("Адаптер_1"));
  EXPECT_EQ(fixedAnsi(p.portName), QByteArray("COM1"));
  // appendPoint writes these line settings itself, because none of them is among its arguments.
  EXPECT_EQ(std::tuple(p.baudRate, p.dataBits, p.parity, p.stopBits), std::tuple(9, 3, 0, 2));
  EXPECT_FLOAT_EQ(p.pollPeriod, 4.2f);
  EXPECT_EQ(p.enabled, 1);
}

TEST_F(ConfigurationTest, RemovingFirstPointRenumbersPointsAndTheirDevices) {
  addPoints(3, 2);
  // Points 1 and 2 shift down one slot. The new point 0 therefore carries COM2 and point 1 carries
  // COM3, and each of their devices gets its pointNumber rewritten to the new index.
  config->removePoint(0);
  ASSERT_EQ(config->pointCount, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(config->points[i].number, i);
    EXPECT_EQ(fixedAnsi(config->points[i].portName), QByteArray("COM") + QByteArray::number(i + 2));
    for (int j = 0; j < config->points[i].deviceCount; ++j) EXPECT_EQ(config->points[i].devices[j].pointNumber, i);
  }
  EXPECT_TRUE(allZero(&config->points[2], sizeof(ConnectionPoint)));
}

TEST_F(ConfigurationTest, RemovingMiddleDeviceMovesTheLastDownIntact) {
  addPoints(1, 3);
  // With addresses 1, 2 and 3, removing index 1 moves the device with address 3 into slot 1. Its
  // number becomes 1, and its other fields are kept.
  config->removeDevice(0, 1);
  const ConnectionPoint& p = config->points[0];
  ASSERT_EQ(p.deviceCount, 2);
  EXPECT_EQ(p.devices[1].number, 1);
  EXPECT_EQ(p.devices[1].address, 3);
  EXPECT_EQ(p.devices[1].paramMask, 0x7u);
  EXPECT_EQ(fixedName(p.devices[1].name), QStringLiteral("Устройство"));
  EXPECT_TRUE(allZero(&p.devices[2], sizeof(Device)));
}

TEST_F(ConfigurationTest, NamesAreCutToCapacityAndAlwaysTerminated) {
  addPoints(1, 0);
  // The name is 53 characters (50 plus "XYZ"). Only the first 50 are stored, and the terminator
  // sits at index 50.
  const QString fifty(50, QChar(u'Ж'));
  config->appendDevice(0, fifty + QStringLiteral("XYZ"), 0, 1, 1);
  const Device& d = config->points[0].devices[0];
  EXPECT_EQ(fixedName(d.name), fifty);
  EXPECT_EQ(d.name[50], 0);
}

TEST_F(ConfigurationTest, ClearKeepsGroupBytesAndNextGroupStartsFromZero) {
  addPoints(2, 1);
  config->appendGroup({{1, 0, 5}, {0, 0, 2}, {0, 0, 1}});
  const ParameterGroup& g = config->groups[0];
  ASSERT_EQ(g.memberCount, 3);
  // The members were given as point 1 first and point 0 after, yet they are stored ordered by
  // point and then by code.
  EXPECT_EQ(std::tuple(g.memberPoints[0], g.memberCodes[0]), std::tuple(0, 1));
  EXPECT_EQ(std::tuple(g.memberPoints[2], g.memberCodes[2]), std::tuple(1, 5));

  config->clear();
  EXPECT_EQ(config->pointCount, 0);
  EXPECT_EQ(config->groupCount, 0);
  // clear zeroes the point array and both counts, but leaves the group records untouched.
  EXPECT_EQ(config->groups[0].memberCount, 3) << "group records keep their old bytes";
  EXPECT_TRUE(allZero(config->points, sizeof config->points));

  config->appendGroup({{0, 0, 7}});
  EXPECT_EQ(config->groups[0].memberCount, 1);
  // The old member 1 had code 2 and now reads 0, so appendGroup rewrites the whole record rather
  // than only the members it is given.
  EXPECT_EQ(config->groups[0].memberCodes[1], 0);
}

// Points are visited in order, then devices, then the set mask bits from low to high. Point 1's
// device is appended first, but point 0's code 5 still comes first, and bit 31 shows as 1F.
TEST_F(ConfigurationTest, EnumerationIsPointDeviceCodeOrder) {
  addPoints(2, 0);
  config->appendDevice(1, u"b", 0, 1, (1u << 31) | 1u);
  config->appendDevice(0, u"a", 0, 1, (1u << 5));
  QStringList seen;
  forEachWatched(*config, [&](const ConnectionPoint& p, const Device& d, int code) {
    seen << archiveId(p.number, d.number, code);
  });
  EXPECT_EQ(seen, QStringList({"000005", "010000", "01001F"}));
}

}  // namespace
}  // namespace kvel
