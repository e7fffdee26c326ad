/*
 * Exercises how the server builds its item address space from the configuration and catalog. Item
 * numbers are handed out in point, device and code order, up to a limit of 300. Item IDs are
 * composed from point name, port, device type, address and parameter name, and repeated IDs get a
 * number suffix. The build's snapshot decides what each later publication sends. Tests add points
 * and devices through the fixture, build, and then inspect device itemNumbers, a client's browse
 * list and the published batches.
 */
#include "tests/opc/OpcFixture.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace kvel::test {
namespace {

using AddressSpaceTest = OpcServerFixture;

std::vector<std::uint32_t> numbersOf(const Device& device) {
  return std::vector<std::uint32_t>(std::begin(device.itemNumbers), std::end(device.itemNumbers));
}

// Builds the itemNumbers array expected for one device: every code is NoItem except the listed
// code/number pairs, so {{1, 3}} puts 3 at index 1.
std::vector<std::uint32_t> expectedNumbers(std::initializer_list<std::pair<int, std::uint32_t>> assigned) {
  std::vector<std::uint32_t> numbers(kParameterCodes, NoItem);
  for (auto [code, number] : assigned) numbers[code] = number;
  return numbers;
}

TEST_F(AddressSpaceTest, NumbersFollowPointsThenDevicesThenCodes) {
  const int first = addPoint(QStringLiteral("Адаптер_1"), "COM3");
  addDevice(first, QStringLiteral("A"), 0, 1, codes({0, 5, 31}));
  addDevice(first, QStringLiteral("B"), 0, 2, codes({1}));
  const int second = addPoint(QStringLiteral("Адаптер_2"), "COM4");
  // The mask is a set of bits, so listing 31, 0, 5 still numbers the codes in rising order: 0→4,
  // 5→5, 31→6.
  addDevice(second, QStringLiteral("C"), 1, 3, codes({31, 0, 5}));
  device(first, 0).itemNumbers[7] = 7;  // a number left from an earlier run

  // The build rewrites the whole array, so the stale number at code 7 comes back as NoItem.
  build();

  EXPECT_EQ(numbersOf(device(first, 0)), expectedNumbers({{0, 0}, {5, 1}, {31, 2}}));
  EXPECT_EQ(numbersOf(device(first, 1)), expectedNumbers({{1, 3}}));
  EXPECT_EQ(numbersOf(device(second, 0)), expectedNumbers({{0, 4}, {5, 5}, {31, 6}}));
  const auto items = attach()->browse();
  ASSERT_EQ(items.size(), 7u);
  for (std::uint32_t n = 0; n < items.size(); ++n) {
    EXPECT_EQ(items[n].number, n);
    EXPECT_EQ(items[n].handle, server->itemHandle(n));
    EXPECT_EQ(items[n].accessRights, 1u);
    EXPECT_EQ(items[n].canonicalType, VarType::R4);
    EXPECT_EQ(items[n].value, Variant::fromR4(0.0f));
  }
  // Item 2 is A's code 31, named from the catalog's generic pattern; item 4 is C's code 0, with
  // the name of type 1 and address 3.
  EXPECT_EQ(items[2].id, QStringLiteral("Адаптер_1(COM3).A(ДУ-1 №1).Параметр 31"));
  EXPECT_EQ(items[4].id, QStringLiteral("Адаптер_2(COM4).C(ДД-2 №3).Уровень"));
}

struct IdCase {
  const char* what;
  QString pointName;
  QByteArray port;
  QString deviceName;
  int type;
  int address;
  int code;
  QString expected;
};

TEST_F(AddressSpaceTest, ItemIdsFollowTheFixedFormat) {
  // Fifty characters for each name, kept whole in the ID.
  const QString fifty(50, QChar(u'Я'));
  const IdCase cases[] = {
      {"the example", QStringLiteral("Адаптер_1"), "COM3", QStringLiteral("Устройство"), 0, 5, 0,
       QStringLiteral("Адаптер_1(COM3).Устройство(ДУ-1 №5).Уровень")},
      {"long port name cut to 9", QStringLiteral("P"), "/dev/ttyUSB10", QStringLiteral("D"), 1, 255, 1,
       QStringLiteral("P(/dev/ttyU).D(ДД-2 №255).Давление")},
      {"port name in the Cyrillic code page", QStringLiteral("P"), "\xcf\xce\xd0\xd2", QStringLiteral("D"), 0, 0, 2,
       QStringLiteral("P(ПОРТ).D(ДУ-1 №0).Температура")},
      {"type beyond the catalog", QStringLiteral("P"), "COM1", QStringLiteral("D"), 40, 1, 0,
       QStringLiteral("P(COM1).D( №1).Уровень")},
      {"percent signs stay text", QStringLiteral("%1%2"), "COM1", QStringLiteral("%5"), 0, 1, 0,
       QStringLiteral("%1%2(COM1).%5(ДУ-1 №1).Уровень")},
      {"longest names", fifty, "COM1", fifty, 0, 1, 3,
       (fifty + QStringLiteral("(COM1).") + fifty + QStringLiteral("(ДУ-1 №1).Параметр 3"))},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from an empty configuration, each case puts its point at index 0 and its device
    // first.
    config->clear();
    const int point = addPoint(c.pointName, c.port);
    const Device& added = addDevice(point, c.deviceName, c.type, c.address, codes({c.code}));
    const QString id = composeItemId(config->points[point], added, catalog, c.code);
    EXPECT_EQ(id, c.expected);
  }
}

TEST_F(AddressSpaceTest, RepeatedIdsAreMadeUniqueWithTheirItemNumber) {
  const int point = addPoint(QStringLiteral("P"), "COM1");
  // Both devices share name, type and address, and code 1 is renamed to code 0's name below. All
  // four items therefore compose one ID: the first keeps it, and each later one gets " #" plus its
  // item number.
  addDevice(point, QStringLiteral("Same"), 0, 1, codes({0, 1}));
  addDevice(point, QStringLiteral("Same"), 0, 1, codes({0, 1}));
  setFixedName(catalog.parameterDefs[1].name, u"Уровень");  // two codes with one name

  build();

  QStringList ids;
  for (const ItemInfo& item : attach()->browse()) ids.append(item.id);
  EXPECT_EQ(ids, QStringList({QStringLiteral("P(COM1).Same(ДУ-1 №1).Уровень"),
                              QStringLiteral("P(COM1).Same(ДУ-1 №1).Уровень #1"),
                              QStringLiteral("P(COM1).Same(ДУ-1 №1).Уровень #2"),
                              QStringLiteral("P(COM1).Same(ДУ-1 №1).Уровень #3")}));
}

TEST_F(AddressSpaceTest, ANameThatLooksLikeASuffixStillGivesUniqueIds) {
  const int point = addPoint(QStringLiteral("P"), "COM1");
  // Code 2's suffixed ID would be "X #2", the very text code 1 already has as a name; the test
  // only asks that the three IDs differ.
  setFixedName(catalog.parameterDefs[0].name, u"X");
  setFixedName(catalog.parameterDefs[1].name, u"X #2");
  setFixedName(catalog.parameterDefs[2].name, u"X");
  addDevice(point, QStringLiteral("D"), 0, 1, codes({0, 1, 2}));

  build();

  QSet<QString> ids;
  for (const ItemInfo& item : attach()->browse()) ids.insert(item.id);
  EXPECT_EQ(ids.size(), 3);
}

TEST_F(AddressSpaceTest, ParametersBeyondThe300thGetNoItem) {
  // Codes 0..4 plus bits 6..31 give 31 watched codes per device, with code 5 unwatched; ten
  // devices make 310 parameters, ten over the limit.
  for (int p = 0; p < 2; ++p) {
    const int point = addPoint(QStringLiteral("P%1").arg(p), "COM1");
    for (int d = 0; d < 5; ++d)
      addDevice(point, QStringLiteral("D%1").arg(d), 0, d, codes({0, 1, 2, 3, 4}) | 0xFFFFFFC0u);
  }
  // 10 devices with 31 codes each: 310 watched parameters.
  const int leftOut = server->startInitThread(*config, catalog, log);
  server->waitForInitialization();

  EXPECT_EQ(leftOut, 10);
  EXPECT_EQ(server->itemCount(), 300u);
  ASSERT_EQ(log.lines.size(), 1);
  EXPECT_TRUE(log.lines[0].contains(QStringLiteral("10")));
  // The nine earlier devices used numbers 0..278. The last one gets 279..283 for codes 0..4 and
  // 284 for code 6, and reaches 299 at code 21. Its codes 22..31, ten of them, are left out.
  const Device& last = device(1, 4);
  EXPECT_EQ(last.itemNumbers[31], NoItem);
  EXPECT_EQ(last.itemNumbers[6], 284u);
  EXPECT_EQ(last.itemNumbers[21], 299u);
  EXPECT_EQ(last.itemNumbers[22], NoItem);
  EXPECT_EQ(last.itemNumbers[5], NoItem);  // not watched

  auto client = attach();
  // Drains what attaching queued, so the next take holds only this publication.
  client->takeBatches();
  ASSERT_TRUE(server->publish(*config));
  const auto batches = client->takeBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0]->updates.size(), 300u);
}

TEST_F(AddressSpaceTest, NoWordInTheLogWhenNothingIsLeftOut) {
  addDevice(addPoint(QStringLiteral("P"), "COM1"), QStringLiteral("D"), 0, 1, codes({0}));
  build();
  EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(AddressSpaceTest, EmptyConfigurationRegistersAndSendsEmptyBatches) {
  // Even with no items the class object gets registered, and each publish still yields a batch,
  // with flag 0 and no updates.
  EXPECT_FALSE(server->isClassObjectRegistered());
  build();
  EXPECT_TRUE(server->isClassObjectRegistered());
  auto client = attach();
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->browse().empty());

  ASSERT_TRUE(server->publish(*config));
  ASSERT_TRUE(server->publish(*config));
  const auto batches = client->takeBatches();
  ASSERT_EQ(batches.size(), 2u);
  for (const auto& batch : batches) {
    EXPECT_EQ(batch->flag, 0u);
    EXPECT_TRUE(batch->updates.empty());
  }
}

TEST_F(AddressSpaceTest, PublicationWaitsForTheBuild) {
  for (int p = 0; p < 10; ++p) {
    const int point = addPoint(QStringLiteral("P%1").arg(p), "COM1");
    // 0x3FFFFFFF watches codes 0..29, thirty per device across ten points: exactly 300 items, with
    // none left out.
    addDevice(point, QStringLiteral("D"), 0, 1, 0x3FFFFFFF);
  }
  // Before any build, publishing reports failure and no client can attach.
  EXPECT_FALSE(server->publish(*config));
  EXPECT_EQ(server->attachClient(), nullptr);

  server->startInitThread(*config, catalog, log);
  // Races the build on purpose: either nothing is published or all of it.
  const bool early = server->publish(*config);
  server->waitForInitialization();

  EXPECT_TRUE(server->isInitialized());
  // An early publish that succeeded can only have come after the whole build, so all 300 items
  // exist.
  EXPECT_TRUE(early == false || server->itemCount() == 300u);
  auto client = attach();
  ASSERT_TRUE(server->publish(*config));
  const auto batches = client->takeBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0]->updates.size(), 300u);
}

TEST_F(AddressSpaceTest, EditsAfterTheBuildNeverReachTheAddressSpace) {
  const int point = addPoint(QStringLiteral("P"), "COM1");
  addDevice(point, QStringLiteral("Gone"), 0, 1, codes({0}));
  addDevice(point, QStringLiteral("Kept"), 0, 2, codes({0, 1}));
  build();

  // Removing Gone shifts Kept to index 0 and appends New at index 1, while the address space keeps
  // Kept's numbers 1 and 2 from the build.
  config->removeDevice(point, 0);
  addDevice(point, QStringLiteral("New"), 0, 3, codes({0}));
  device(point, 0).paramMask |= codes({2});  // ticked after the build
  device(point, 0).values[1] = 4.5f;

  auto client = attach();
  client->takeBatches();
  ASSERT_TRUE(server->publish(*config));
  const auto batches = client->takeBatches();
  ASSERT_EQ(batches.size(), 1u);
  const auto& updates = batches[0]->updates;
  // Only Kept's items are published: item 0 belonged to the removed device, and the code ticked
  // after the build has no item.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].number, 1u);
  EXPECT_EQ(updates[1].number, 2u);
  EXPECT_EQ(updates[1].value, Variant::fromR4(4.5f));
  EXPECT_EQ(device(point, 1).itemNumbers[0], NoItem);
  EXPECT_EQ(device(point, 0).itemNumbers[2], NoItem);
}

}  // namespace
}  // namespace kvel::test
