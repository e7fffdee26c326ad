/*
 * Checks the bounded change feed that the store's thread adds to and readers drain through their
 * own cursors. Each cursor advances on its own, and a take returns how many changes slid out of
 * the ring before that cursor reached them. Each change is stamped with the generation current
 * when it was added. Adding may run on one thread while another thread takes.
 */
#include "acquisition/StoreFeed.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kvel::test {
namespace {

StoreChange answerOf(int device) {
  StoreChange change;
  change.device = static_cast<std::int16_t>(device);
  return change;
}

TEST(StoreFeedTest, EachReaderTakesAtItsOwnPaceAndALaggardIsToldWhatItLost) {
  StoreFeed feed(4);
  StoreFeed::Cursor quick = feed.cursorAtEnd();
  StoreFeed::Cursor slow = feed.cursorAtEnd();
  std::vector<StoreChange> taken;
  for (int d = 0; d < 3; ++d) feed.add(answerOf(d));
  EXPECT_EQ(feed.take(quick, taken), 0u);
  EXPECT_EQ(taken.size(), 3u);
  for (int d = 3; d < 9; ++d) feed.add(answerOf(d));
  taken.clear();
  // The ring now keeps 5..8, and quick stood after 2, so 3 and 4 were overwritten before it took
  // them.
  EXPECT_EQ(feed.take(quick, taken), 2u);  // 3..8 added, room for 4
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken.front().device, 5);
  taken.clear();
  // slow never took anything, so 0..4 count as lost and it resumes at the same oldest entry, 5.
  EXPECT_EQ(feed.take(slow, taken), 5u);
  EXPECT_EQ(taken.front().device, 5);
  taken.clear();
  EXPECT_EQ(feed.take(slow, taken), 0u);
  EXPECT_TRUE(taken.empty());
}

TEST(StoreFeedTest, ChangesCarryThePollingRunTheyBelongTo) {
  StoreFeed feed(8);
  StoreFeed::Cursor cursor = feed.cursorAtEnd();
  feed.add(answerOf(0));
  feed.startGeneration();
  feed.add(answerOf(1));
  std::vector<StoreChange> taken;
  feed.take(cursor, taken);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].generation + 1, taken[1].generation);
  EXPECT_EQ(taken[1].generation, feed.generation());
}

// The store's thread adds while a reader takes; run under ThreadSanitizer.
TEST(StoreFeedTest, AddingNeverWaitsForAReaderAndNothingIsSeenTwice) {
  StoreFeed feed(64);
  StoreFeed::Cursor cursor = feed.cursorAtEnd();
  // device is an int16_t, and 20000 stays below its 32767 limit, so the strictly rising check
  // below holds.
  constexpr int kChanges = 20000;
  std::thread store([&] {
    for (int d = 0; d < kChanges; ++d) feed.add(answerOf(d));
  });
  std::uint64_t seen = 0, lost = 0;
  int last = -1;
  std::vector<StoreChange> taken;
  // The loop ends once every change is counted as seen or as lost; seeing one twice would trip the
  // rising-device check.
  while (seen + lost < kChanges) {
    taken.clear();
    lost += feed.take(cursor, taken);
    for (const StoreChange& c : taken) {
      EXPECT_GT(c.device, last);
      last = c.device;
    }
    seen += taken.size();
  }
  store.join();
  EXPECT_EQ(seen + lost, static_cast<std::uint64_t>(kChanges));
}

}  // namespace
}  // namespace kvel::test
