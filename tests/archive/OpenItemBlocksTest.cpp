#include "archive/OpenItemBlocks.h"

#include "archive/FirebirdTime.h"
#include "archive/ItemStore.h"
#include "archive/ValueLiteral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>

namespace kvel::test {
namespace {

// Each cycle closes a 64th of the items' blocks, every item once in 64 cycles, and those of one
// run of neighbouring IDs: a cycle that closed every block at once would stall the writer every
// 64th tick, and scattered IDs would each dirty an index page of their own.
TEST(OpenItemBlocks, EachCycleClosesOneRunOfNeighbouringItems) {
  constexpr int kItems = 640;
  constexpr int kPerCycle = kItems / static_cast<int>(kItemBlockRows);
  ArchiveBatch cycle;
  for (int item = 0; item < kItems; ++item) {
    ArchiveRow& row = cycle.rows.emplace_back();
    fillArchiveId(row.id, 1, item / 32, item % 32);
    row.value = static_cast<float>(item);
  }
  const auto indexOf = [&cycle](const char(&id)[6]) {
    for (std::size_t i = 0; i < cycle.rows.size(); ++i)
      if (std::memcmp(cycle.rows[i].id, id, sizeof id) == 0) return static_cast<int>(i);
    return -1;
  };

  std::vector<double> values;
  literalValues(cycle.rows, values);
  OpenItemBlocks blocks;
  std::vector<int> closedTimes(kItems, 0);
  for (int tick = 0; tick < 3 * static_cast<int>(kItemBlockRows); ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    cycle.wallMsecs = 1300000000000LL + tick * 1000LL;
    blocks.add(cycle, values, kItemNever, kItemNever);
    ASSERT_EQ(static_cast<int>(blocks.closed().size()), kPerCycle);
    const int first = indexOf(blocks.closed().front().id);
    for (int i = 0; i < kPerCycle; ++i) {
      const OpenItemBlocks::Closed& closed = blocks.closed()[static_cast<std::size_t>(i)];
      EXPECT_EQ(indexOf(closed.id), first + i);
      // Past the first blocks every block is full.
      if (tick >= static_cast<int>(kItemBlockRows)) {
        EXPECT_EQ(closed.rows.size(), kItemBlockRows);
      }
      ++closedTimes[static_cast<std::size_t>(first + i)];
    }
    blocks.takeClosed();
  }
  for (int item = 0; item < kItems; ++item) EXPECT_EQ(closedTimes[static_cast<std::size_t>(item)], 3) << item;
}

// Batches that change their items' order and number, and rows stamped earlier than the block
// they join: every row lands in its own item's block, openFrom() names the earliest row still
// open, and closeOlderThan() leaves none open older than it was given.
TEST(OpenItemBlocks, EarliestOpenRowFollowsClosesAndChangingOrders) {
  std::mt19937 random(7);
  std::map<std::string, std::multiset<std::int64_t>> open;  // by item: the ticks of its open rows
  std::map<std::string, int> itemOf;
  constexpr int kItemStep = 4096;  // a row's value is its item times this plus its cycle
  OpenItemBlocks blocks;
  blocks.clear(0);
  const auto takeClosed = [&] {
    for (const OpenItemBlocks::Closed& closed : blocks.closed())
      for (const ItemRow& row : closed.rows) {
        const std::string id(closed.id, sizeof closed.id);
        ASSERT_EQ(static_cast<int>(row.value) / kItemStep, itemOf[id]) << "a row of another item";
        std::multiset<std::int64_t>& rows = open[id];
        const auto at = rows.find(row.ticks);
        ASSERT_NE(at, rows.end()) << "a closed row the item was not given";
        rows.erase(at);
      }
    blocks.takeClosed();
  };
  const auto earliestOpen = [&] {
    std::int64_t earliest = kItemNever;
    for (const auto& [id, rows] : open)
      if (!rows.empty()) earliest = std::min(earliest, *rows.begin());
    return earliest;
  };
  std::vector<int> items(12);
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = static_cast<int>(i);
  std::int64_t now = 1300000000000LL;
  for (int cycle = 0; cycle < 2000; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    now += 60000;
    ArchiveBatch batch;
    // Most cycles repeat the last order; some shuffle it, drop items or stamp their rows earlier.
    const int change = static_cast<int>(random() % 10);
    if (change == 0) std::shuffle(items.begin(), items.end(), random);
    batch.wallMsecs = change == 1 ? now - static_cast<std::int64_t>(random() % 3600000) : now;
    const std::size_t count = change == 2 ? 1 + random() % items.size() : items.size();
    for (std::size_t i = 0; i < count; ++i) {
      ArchiveRow& row = batch.rows.emplace_back();
      fillArchiveId(row.id, 1, 0, items[i]);
      row.value = static_cast<float>(items[i] * kItemStep + cycle);
      itemOf[std::string(row.id, sizeof row.id)] = items[i];
      open[std::string(row.id, sizeof row.id)].insert(batch.wallMsecs * kTicksPerMs);
    }
    std::vector<double> values;
    literalValues(batch.rows, values);
    blocks.add(batch, values, kItemNever, kItemNever);
    ASSERT_NO_FATAL_FAILURE(takeClosed());
    ASSERT_EQ(blocks.openFrom(), earliestOpen());
    const std::int64_t closeBefore = (now - static_cast<std::int64_t>(random() % 7200000)) * kTicksPerMs;
    blocks.closeOlderThan(closeBefore);
    ASSERT_NO_FATAL_FAILURE(takeClosed());
    ASSERT_EQ(blocks.openFrom(), earliestOpen());
    ASSERT_GE(blocks.openFrom(), closeBefore);
  }
}

}  // namespace
}  // namespace kvel::test
