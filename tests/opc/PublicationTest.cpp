/*
 * Checks what each publication sends and how the server shuts down. The fixture builds two points:
 * D1's codes 0 and 5 become items 0 and 1, and D2's code 31 becomes item 2. Each publish sends
 * every item, stamped with the clock's current UTC time in 100 ns ticks since 1601. The shutdown
 * tests drive shutdownStep with a scripted operator that records the question asked and returns a
 * prepared answer.
 */
#include "tests/opc/OpcFixture.h"

#include "tests/support/ScriptedOperator.h"

namespace kvel::test {
namespace {

class PublicationTest : public OpcServerFixture {
 protected:
  PublicationTest() {
    const int first = addPoint(QStringLiteral("P1"), "COM1");
    addDevice(first, QStringLiteral("D1"), 0, 1, codes({0, 5}));
    addDevice(addPoint(QStringLiteral("P2"), "COM2"), QStringLiteral("D2"), 1, 2, codes({31}));
  }
};

TEST_F(PublicationTest, EveryTickSendsEveryItemWithAFreshUtcTime) {
  build();
  auto client = attach();
  client->takeBatches();
  // 12.099853515625 is exactly representable as a float, so the published value compares equal bit
  // for bit.
  device(0, 0).values[5] = 12.099853515625f;
  device(0, 0).qualities[5] = QualityGood;
  device(1, 0).qualities[31] = QualityNotResponding;

  const FileTime firstTick = fileTimeFromUtcMSecs(clock.now().toMSecsSinceEpoch());
  ASSERT_TRUE(server->publish(*config));
  clock.advance(1000);
  ASSERT_TRUE(server->publish(*config));

  const auto batches = client->takeBatches();
  ASSERT_EQ(batches.size(), 2u);
  for (std::size_t tick = 0; tick < 2; ++tick) {
    SCOPED_TRACE(tick);
    const ItemBatch& batch = *batches[tick];
    EXPECT_EQ(batch.flag, 0u);
    ASSERT_EQ(batch.updates.size(), 3u);
    // The clock moved 1000 ms between ticks, so the second stamp lies 1000 × kFileTimeTicksPerMs
    // ticks after the first.
    const FileTime expected{firstTick.ticks + tick * 1000 * kFileTimeTicksPerMs};
    for (std::uint32_t n = 0; n < 3; ++n) {
      EXPECT_EQ(batch.updates[n].number, n);
      EXPECT_EQ(batch.updates[n].handle, server->itemHandle(n));
      EXPECT_EQ(batch.updates[n].timestamp, expected);
    }
    EXPECT_EQ(batch.updates[0].value, Variant::fromR4(NoValue));
    EXPECT_EQ(batch.updates[0].quality, QualityNotConnected);
    EXPECT_EQ(batch.updates[1].value, Variant::fromR4(12.099853515625f));
    EXPECT_EQ(batch.updates[1].quality, QualityGood);
    EXPECT_EQ(batch.updates[2].quality, QualityNotResponding);
  }
}

TEST_F(PublicationTest, FileTimeCountsTenMillionTicksASecondFrom1601) {
  // The Unix epoch lies 11644473600 seconds after 1601, which is 116444736000000000 ticks of 100
  // ns.
  EXPECT_EQ(fileTimeFromUtcMSecs(0).ticks, 116444736000000000u);
  EXPECT_EQ(fileTimeFromUtcMSecs(-kFileTimeEpochOffsetMs).ticks, 0u);
  // Milliseconds survive a round trip through FileTime unchanged.
  EXPECT_EQ(utcMSecsFromFileTime(fileTimeFromUtcMSecs(1301385426045)), 1301385426045);
}

TEST_F(PublicationTest, BeforeTheFirstAnswerItemsCarryNoValueNotConnected) {
  build();
  auto client = attach();
  const auto items = client->browse();
  ASSERT_EQ(items.size(), 3u);
  std::vector<ItemHandle> handles;
  for (const ItemInfo& item : items) handles.push_back(item.handle);

  for (ReadMode mode : {ReadMode::IntoResults, ReadMode::ThroughItems}) {
    const auto readings = client->read(handles, mode);
    ASSERT_TRUE(readings);
    for (const ItemReading& reading : *readings) {
      // Both read modes, and the browse list after a publish, show the fixture's starting state:
      // NoValue, 9999999, with quality 0x08, which is what QualityNotConnected holds here.
      EXPECT_EQ(reading.value, Variant::fromR4(9999999.0f));
      EXPECT_EQ(reading.quality, 0x08);
    }
  }
  ASSERT_TRUE(server->publish(*config));
  for (const ItemInfo& item : client->browse()) {
    EXPECT_EQ(item.value, Variant::fromR4(9999999.0f));
    EXPECT_EQ(item.quality, 0x08);
  }
}

TEST_F(PublicationTest, ShutdownWithoutClientsAsksNothing) {
  build();
  ScriptedOperator op;
  // With no client attached, shutdown needs no question and revokes the class object right away.
  EXPECT_TRUE(server->shutdownStep(op));
  EXPECT_TRUE(op.asked().isEmpty());
  EXPECT_FALSE(server->isClassObjectRegistered());
}

TEST_F(PublicationTest, ShutdownAnsweredNoLeavesEverythingRunning) {
  build();
  auto client = attach();
  ScriptedOperator op;
  op.answer(false);

  // false from shutdownStep means the operator declined, and the server keeps running and
  // accepting clients.
  EXPECT_FALSE(server->shutdownStep(op));

  EXPECT_EQ(op.asked(), QStringList{QStringLiteral("Сервер используется клиентом.\nЗавершить работу сервера?")});
  EXPECT_TRUE(client->isAttached());
  EXPECT_EQ(server->attachedClients(), 1);
  EXPECT_TRUE(server->isClassObjectRegistered());
  EXPECT_FALSE(client->shutdownReason());
  client->takeBatches();
  ASSERT_TRUE(server->publish(*config));
  EXPECT_EQ(client->takeBatches().size(), 1u);
  EXPECT_NE(server->attachClient(), nullptr);
}

TEST_F(PublicationTest, ShutdownAnsweredYesReleasesAndTellsEveryClient) {
  build();
  auto client = attach();
  auto locker = attach();
  ASSERT_TRUE(locker->lockServer(true));
  // The session that took the lock goes away, yet its lock stays counted, so the server still sees
  // one lock beside the remaining client.
  locker.reset();
  EXPECT_EQ(server->attachedClients(), 1);
  EXPECT_EQ(server->serverLocks(), 1);
  ScriptedOperator op;
  op.answer(true);

  EXPECT_TRUE(server->shutdownStep(op));

  EXPECT_EQ(op.asked().size(), 1);
  EXPECT_FALSE(client->isAttached());
  EXPECT_EQ(server->attachedClients(), 0);
  EXPECT_EQ(client->shutdownReason(), QStringLiteral("Работа сервера завершена пользователем."));
  EXPECT_FALSE(server->isClassObjectRegistered());
  EXPECT_EQ(server->attachClient(), nullptr);
  // A released session answers reads with nullopt.
  EXPECT_EQ(client->read(std::vector<ItemHandle>{server->itemHandle(0)}, ReadMode::IntoResults), std::nullopt);
}

TEST_F(PublicationTest, ShutdownRightAfterStartWaitsForTheBuild) {
  server->startInitThread(*config, catalog, log);
  ScriptedOperator op;
  // A shutdown requested before the init thread ends waits for the build, then revokes the class
  // object.
  EXPECT_TRUE(server->shutdownStep(op));
  EXPECT_TRUE(server->isInitialized());
  EXPECT_FALSE(server->isClassObjectRegistered());
}

}  // namespace
}  // namespace kvel::test
