#include "app/StoreItemChanges.h"
#include "config/Configuration.h"
#include "opc/FileTime.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvel::test {
namespace {

// One line of two gauges whose level (code 0) and temperature (code 2) are watched; the
// address space numbered gauge 2's level 7 and left its temperature without an item.
class StoreItemChangesTest : public ::testing::Test {
 protected:
  StoreItemChangesTest() {
    configuration->appendPoint(u"line", "line", 1.0f, 1);
    for (std::uint8_t address : {1, 2}) configuration->appendDevice(0, u"gauge", 0, address, 0b101);
    configuration->points[0].devices[0].itemNumbers[0] = 3;
    configuration->points[0].devices[0].itemNumbers[2] = 4;
    configuration->points[0].devices[1].itemNumbers[0] = 7;
  }

  StoreChange answer(int device, float level, float temperature) const {
    StoreChange change;
    change.generation = feed.generation();
    change.device = static_cast<std::int16_t>(device);
    change.watched = 0b101;
    change.utcMs = 1700000000123 + device;
    change.values[0] = level;
    change.values[2] = temperature;
    change.qualities[0] = change.qualities[2] = 0xC0;
    return change;
  }

  std::vector<ItemUpdate> take() {
    std::vector<ItemUpdate> updates;
    changes.takeItemUpdates(updates);
    return updates;
  }

  std::unique_ptr<Configuration> configuration = std::make_unique<Configuration>();
  StoreFeed feed{64};
  StoreItemChanges changes{feed};
};

TEST_F(StoreItemChangesTest, EveryWatchedValueWithAnItemGoesByItsNumberWithTheStoresTime) {
  feed.add(answer(0, 1.5f, 20.0f));  // before the endpoint followed: not the items' yet
  feed.startGeneration();
  changes.follow(*configuration, feed.generation());
  feed.add(answer(0, 2.5f, 21.0f));
  feed.add(answer(1, 3.5f, 22.0f));
  const std::vector<ItemUpdate> updates = take();
  ASSERT_EQ(updates.size(), 3u);
  const struct {
    std::uint32_t number;
    float value;
    std::int64_t utcMs;
  } expected[] = {{3, 2.5f, 1700000000123}, {4, 21.0f, 1700000000123}, {7, 3.5f, 1700000000124}};
  for (std::size_t i = 0; i < updates.size(); ++i) {
    EXPECT_EQ(updates[i].number, expected[i].number) << i;
    EXPECT_EQ(updates[i].handle, 0u) << i;
    EXPECT_EQ(updates[i].value.r4, expected[i].value) << i;
    EXPECT_EQ(updates[i].quality, 0xC0) << i;
    EXPECT_EQ(updates[i].timestamp, fileTimeFromUtcMSecs(expected[i].utcMs)) << i;
  }
  EXPECT_TRUE(take().empty());
}

// Polling started again on an edited configuration: changes still queued from before belong
// to devices that may have moved, and are dropped.
TEST_F(StoreItemChangesTest, ChangesOfAnotherPollingRunAreDropped) {
  changes.follow(*configuration, feed.generation());
  feed.add(answer(1, 3.5f, 22.0f));
  feed.startGeneration();
  configuration->removeDevice(0, 0);
  changes.follow(*configuration, feed.generation());
  feed.add(answer(0, 4.5f, 23.0f));
  const std::vector<ItemUpdate> updates = take();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].number, 7u);
  EXPECT_EQ(updates[0].value.r4, 4.5f);
}

}  // namespace
}  // namespace kvel::test
