#include "archive/OpenItemBlocks.h"

#include "archive/ItemStore.h"
#include "archive/ValueLiteral.h"

#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
}  // namespace kvel::test
