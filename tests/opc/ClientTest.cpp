/*
 * Tests the built server's client-facing reads and session counters. The ClientTest fixture builds
 * one device whose codes 0..3 become items 0..3, stores values for codes 1 and 2, and publishes. A
 * read either goes through the items, where the server first sends a batch and then answers from
 * the item values, or fills result arrays through GBOnDeviceRead. The threaded tests check the
 * attach, detach and lock counters, and that a reading never mixes two publications.
 */
#include "tests/opc/OpcFixture.h"

#include <barrier>
#include <thread>
#include <vector>

namespace kvel::test {
namespace {

class ClientTest : public OpcServerFixture {
 protected:
  ClientTest() {
    const int point = addPoint(QStringLiteral("P"), "COM1");
    addDevice(point, QStringLiteral("D"), 0, 1, codes({0, 1, 2, 3}));
    build();
    setStore(1, 21.5f, QualityGood);
    setStore(2, 22.5f, QualityNotResponding);
    server->publish(*config);
  }

  // Writes straight into the configuration's store; clients see the change only after the next
  // publish.
  void setStore(int code, float value, std::int16_t quality) {
    device(0, 0).values[code] = value;
    device(0, 0).qualities[code] = quality;
  }
};

TEST_F(ClientTest, ReadWithoutResultArraySendsABatchAndAnswersFromTheItems) {
  auto client = attach();
  client->takeBatches();
  // 999 is no item's handle, so its reading carries InvalidHandle while the other two are
  // answered.
  const std::vector<ItemHandle> handles = {server->itemHandle(2), 999, server->itemHandle(1)};

  const auto readings = client->read(handles, ReadMode::ThroughItems);

  ASSERT_TRUE(readings);
  ASSERT_EQ(readings->size(), 3u);
  EXPECT_EQ((*readings)[0].value, Variant::fromR4(22.5f));
  EXPECT_EQ((*readings)[0].quality, QualityNotResponding);
  EXPECT_EQ((*readings)[1].error, GBResult::InvalidHandle);
  EXPECT_EQ((*readings)[2].value, Variant::fromR4(21.5f));
  EXPECT_EQ((*readings)[2].timestamp, fileTimeNow(clock));
  const auto batches = client->takeBatches();
  ASSERT_EQ(batches.size(), 1u);
  // The read sends its own batch with flag 1, listing only the valid requested items.
  EXPECT_EQ(batches[0]->flag, 1u);
  ASSERT_EQ(batches[0]->updates.size(), 2u);
  EXPECT_EQ(batches[0]->updates[0].number, 1u);  // in item-number order
  EXPECT_EQ(batches[0]->updates[1].number, 2u);
}

TEST_F(ClientTest, ReadWithResultArrayFillsMatchedEntriesAndLeavesTheRestAlone) {
  device(0, 0).paramMask &= ~codes({3});  // unwatched after the build: item 3 has no parameter
  // refreshReadState picks up the mask change, so the read treats item 3 as having no parameter.
  server->refreshReadState(*config);
  const Variant untouched = Variant::fromR4(-1.0f);
  const FileTime stamp{42};
  // Record 1 has handle 0 and record 3 names the unwatched item; neither matches a parameter, so
  // their entries must keep the sentinels set up below.
  std::vector<GBItemRecord> records = {{server->itemHandle(0)}, {0}, {server->itemHandle(2)}, {server->itemHandle(3)}};
  std::vector<Variant> values(4, untouched);
  std::vector<std::uint16_t> qualities(4, 0xFFFF);
  std::vector<FileTime> stamps(4, stamp);
  std::vector<GBResult> errors(4, GBResult::Failed);
  const GBReadResults results{values.data(), qualities.data(), stamps.data(), errors.data()};

  // Answering 2 tells the caller that the answers are in the result arrays.
  EXPECT_EQ(server->GBOnDeviceRead(4, records.data(), &results), 2);

  // Code 0 was never written, so item 0 answers with the fixture's no-value and not-connected
  // defaults, stamped with the clock.
  EXPECT_EQ(values[0], Variant::fromR4(NoValue));
  EXPECT_EQ(qualities[0], QualityNotConnected);
  EXPECT_EQ(stamps[0], fileTimeNow(clock));
  EXPECT_EQ(errors[0], GBResult::Ok);
  EXPECT_EQ(values[2], Variant::fromR4(22.5f));
  for (std::size_t i : {1u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(values[i], untouched);
    EXPECT_EQ(qualities[i], 0xFFFF);
    EXPECT_EQ(stamps[i], stamp);
    EXPECT_EQ(errors[i], GBResult::Failed);
  }
}

TEST_F(ClientTest, ReadOfNoItems) {
  auto client = attach();
  client->takeBatches();
  const GBReadResults results{};
  // With result arrays and no items the read answers 2 and sends nothing; without result arrays it
  // answers 1 and still sends one empty batch.
  EXPECT_EQ(server->GBOnDeviceRead(0, nullptr, &results), 2);
  EXPECT_TRUE(client->takeBatches().empty());
  EXPECT_EQ(server->GBOnDeviceRead(0, nullptr, nullptr), 1);
  const auto batches = client->takeBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(batches[0]->updates.empty());
}

TEST_F(ClientTest, ReadsSeeTheStoreAsTheMainThreadLastTookIt) {
  auto client = attach();
  const std::vector<ItemHandle> handle = {server->itemHandle(1)};
  setStore(1, 99.0f, QualityGood);
  // The store changed but no publish followed, so the read still sees 21.5 from the constructor's
  // publication.
  EXPECT_EQ((*client->read(handle, ReadMode::IntoResults))[0].value, Variant::fromR4(21.5f));
  server->publish(*config);
  EXPECT_EQ((*client->read(handle, ReadMode::IntoResults))[0].value, Variant::fromR4(99.0f));
}

TEST_F(ClientTest, LocalesComeInTheirFixedOrder) {
  // The locale list must match in exactly this order.
  EXPECT_EQ(attach()->locales(), (std::vector<std::uint32_t>{0x0000, 0x0009, 0x0800, 0x0400, 0x0409, 0x0419, 0x0019}));
}

TEST_F(ClientTest, CountersFollowConcurrentAttachDetachAndLocks) {
  constexpr int kThreads = 4;
  constexpr int kSessionsEach = 25;
  // Each barrier counts the client threads plus the main thread. The main thread thus checks the
  // counters only while all 100 sessions are attached and locked, and no session is released
  // before that check is done.
  std::barrier allAttached(kThreads + 1);
  std::barrier checked(kThreads + 1);
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&] {
      std::vector<std::unique_ptr<OpcClientSession>> sessions;
      for (int i = 0; i < kSessionsEach; ++i) {
        sessions.push_back(server->attachClient());
        sessions.back()->lockServer(true);
      }
      allAttached.arrive_and_wait();
      checked.arrive_and_wait();
      for (auto& session : sessions) {
        session->lockServer(false);
        // Reading after unlocking and before releasing keeps callbacks running while other threads
        // detach.
        session->read(std::vector<ItemHandle>{server->itemHandle(0)}, ReadMode::ThroughItems);
        session.reset();
      }
    });
  }
  allAttached.arrive_and_wait();
  EXPECT_EQ(server->attachedClients(), kThreads * kSessionsEach);
  EXPECT_EQ(server->serverLocks(), kThreads * kSessionsEach);
  checked.arrive_and_wait();
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(server->attachedClients(), 0);
  EXPECT_EQ(server->serverLocks(), 0);
  EXPECT_EQ(server->attachedSessionCount(), 0u);
}

TEST_F(ClientTest, ClientThreadsReadWhileTheMainThreadWritesAndPublishes) {
  constexpr int kTicks = 200;
  // Every code first takes the even-tick shape: code 0 still holds NoValue, 9999999, which is
  // non-negative with a not-connected quality and would fail the check below.
  for (int code = 0; code < 4; ++code) setStore(code, -1.0f, QualityNotResponding);
  server->publish(*config);
  std::vector<std::thread> clients;
  for (int t = 0; t < 2; ++t) {
    clients.emplace_back([&, t] {
      auto session = server->attachClient();
      const std::vector<ItemHandle> handles = {server->itemHandle(0), server->itemHandle(3)};
      for (int i = 0; i < kTicks; ++i) {
        // Thread 0 reads into result arrays and thread 1 through the items, so both read paths
        // race the publications.
        const auto readings = session->read(handles, t == 0 ? ReadMode::IntoResults : ReadMode::ThroughItems);
        ASSERT_TRUE(readings);
        // A value and its quality are always of one publication.
        for (const ItemReading& reading : *readings)
          EXPECT_EQ(reading.quality == QualityGood, reading.value.r4 >= 0.0f);
        // Takes the batches that publications and through-item reads queued for this session, so
        // they do not pile up across ticks.
        session->takeBatches();
      }
    });
  }
  for (int i = 0; i < kTicks; ++i) {
    for (int code = 0; code < 4; ++code)
      setStore(code, i % 2 ? static_cast<float>(i) : -1.0f, i % 2 ? QualityGood : QualityNotResponding);
    server->publish(*config);
  }
  for (std::thread& client : clients) client.join();
}

}  // namespace
}  // namespace kvel::test
