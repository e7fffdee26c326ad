/*
 * Tests the GBDataAccess toolkit on its own through RecordingServer, a subclass that logs each
 * callback with its thread and lets a test script the read answer. SetUp initialises the server
 * with room for two queued batches per client and creates three readable float items, numbered out
 * of creation order. It then registers the class object so sessions can attach. A publication is
 * GBBeginUpdate, one GBSetItem per item, then GBEndUpdate. The tests check how batches reach
 * sessions, how reads pass records and result arrays to GBOnDeviceRead, what item creation
 * refuses, and how detach and shutdown reach sessions.
 */
#include "opc/GBDataAccess.h"
#include "opc/OpcClientSession.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvel {
namespace {

const QUuid kClassId(0x12345678, 0x1234, 0x1234, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0);

// A server that records on which thread each callback ran and lets a test answer reads.
class RecordingServer final : public GBDataAccess {
 public:
  ~RecordingServer() override { closeClientAccess(); }

  // Each callback is logged with its name and calling thread and answers 0.
  std::int32_t GBOnClientAttach(std::uint32_t) override { return record("attach"); }
  std::int32_t GBOnClientDetach(std::uint32_t) override { return record("detach"); }
  std::int32_t GBOnServerLock() override { return record("lock"); }
  std::int32_t GBOnServerUnlock() override { return record("unlock"); }
  // Keeps the records and whether result arrays came, then answers with onRead when set, otherwise
  // with the base class behaviour.
  int GBOnDeviceRead(std::uint32_t count, const GBItemRecord* items, const GBReadResults* results) override {
    record("read");
    std::lock_guard lock(m_mutex);
    lastRecords.assign(items, items + count);
    lastHadResults = results != nullptr;
    return onRead ? onRead(count, items, results) : GBDataAccess::GBOnDeviceRead(count, items, results);
  }

  struct Call {
    const char* name;
    std::thread::id thread;
  };
  std::vector<Call> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

  // Read answer set by a test; when empty, the base class answers.
  std::function<int(std::uint32_t, const GBItemRecord*, const GBReadResults*)> onRead;
  std::vector<GBItemRecord> lastRecords;
  bool lastHadResults = false;

 private:
  std::int32_t record(const char* name) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({name, std::this_thread::get_id()});
    return 0;
  }
  // Guards the call log and the last-read fields, since callbacks run on client threads.
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
};

class ToolkitTest : public ::testing::Test {
 protected:
  RecordingServer server;
  ItemHandle handles[3] = {};

  void SetUp() override {
    GBServerOptions options;
    // Each client queue holds at most two batches, which ASlowClientKeepsTheNewestBatches relies
    // on.
    options.queuedBatches = 2;
    ASSERT_EQ(server.GBInitialize(kClassId, options, u"Halvek"), GBResult::Ok);
    // Numbers out of creation order: a read's records go by number, not by handle.
    const std::uint32_t numbers[] = {2, 0, 1};
    // handles[0] gets number 2, handles[1] number 0 and handles[2] number 1.
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(server.GBCreateItem(&handles[i], numbers[i], QStringLiteral("item %1").arg(i), kAccessReadable, 0,
                                    Variant::fromR4(0.0f), 0, nullptr),
                GBResult::Ok);
    server.GBRegisterClassObject();
  }

  void publish(float base, std::uint32_t flag = 0) {
    server.GBBeginUpdate();
    // Item i gets value base + i, quality 0xC0 and stamp 100 + i, all in one batch with the given
    // flag.
    for (int i = 0; i < 3; ++i) server.GBSetItem(handles[i], Variant::fromR4(base + i), 0xC0, FileTime{100u + i}, 0);
    server.GBEndUpdate(flag);
  }
};

TEST_F(ToolkitTest, EachBatchReachesEveryAttachedClientWhole) {
  auto first = server.attachClient();
  auto second = server.attachClient();
  auto gone = server.attachClient();
  // A detached session gets nothing from later publications.
  gone->detach();

  publish(1.0f);

  for (OpcClientSession* client : {first.get(), second.get()}) {
    const auto batches = client->takeBatches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0]->updates.size(), 3u);
    // Updates keep the order of the GBSetItem calls: index 1 is handles[1], which has number 0,
    // value 1 + 1 and stamp 101.
    EXPECT_EQ(batches[0]->updates[1].handle, handles[1]);
    EXPECT_EQ(batches[0]->updates[1].number, 0u);
    EXPECT_EQ(batches[0]->updates[1].value, Variant::fromR4(2.0f));
    EXPECT_EQ(batches[0]->updates[1].timestamp, FileTime{101});
  }
  EXPECT_TRUE(gone->takeBatches().empty());
  // Browsing shows the last publication's values: the third item created holds 1 + 2 with quality
  // 0xC0.
  EXPECT_EQ(first.get()->browse()[2].value, Variant::fromR4(3.0f));
  EXPECT_EQ(first.get()->browse()[2].quality, 0xC0);
}

TEST_F(ToolkitTest, BatchesOfDifferentThreadsNeverMix) {
  auto client = server.attachClient();
  server.GBBeginUpdate();
  server.GBSetItem(handles[0], Variant::fromR4(1.0f), 0xC0, FileTime{1}, 0);
  std::thread other([&] {
    server.GBBeginUpdate();
    server.GBSetItem(handles[1], Variant::fromR4(2.0f), 0xC0, FileTime{2}, 0);
    // The other thread's update ends first, so its batch comes first and holds only its own item;
    // the main thread's open update does not take that item in.
    server.GBEndUpdate(1);
  });
  other.join();
  server.GBEndUpdate(0);

  const auto batches = client->takeBatches();
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0]->updates.size(), 1u);
  EXPECT_EQ(batches[0]->updates[0].handle, handles[1]);
  EXPECT_EQ(batches[0]->flag, 1u);
  ASSERT_EQ(batches[1]->updates.size(), 1u);
  EXPECT_EQ(batches[1]->updates[0].handle, handles[0]);
}

TEST_F(ToolkitTest, ClientsAttachOnlyWhileTheClassObjectIsRegistered) {
  RecordingServer fresh;
  // A server never initialised has no class object, so no client attaches.
  EXPECT_EQ(fresh.attachClient(), nullptr);
  server.GBRevokeClassObject();
  EXPECT_EQ(server.attachClient(), nullptr);
  server.GBRegisterClassObject();
  EXPECT_NE(server.attachClient(), nullptr);
}

TEST_F(ToolkitTest, ItemsClientsCouldNotAddressAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t number;
    QString id;
    std::uint32_t flags;
    Variant initial;
    std::uint32_t euType;
  };
  // Each case differs from an accepted item in one argument; kItemNumberLimit itself is already
  // out of range.
  const Case cases[] = {
      {"repeated ID", 7, QStringLiteral("item 0"), 0, Variant::fromR4(0), 0},
      {"repeated number", 2, QStringLiteral("new"), 0, Variant::fromR4(0), 0},
      {"empty ID", 7, QString(), 0, Variant::fromR4(0), 0},
      {"number too large", GBOPCDataAccessBase::kItemNumberLimit, QStringLiteral("new"), 0, Variant::fromR4(0), 0},
      {"not VT_R4", 7, QStringLiteral("new"), 0, Variant{}, 0},
      {"engineering units", 7, QStringLiteral("new"), 0, Variant::fromR4(0), 1},
      {"flags", 7, QStringLiteral("new"), 1, Variant::fromR4(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from 5 shows that a refused creation clears the handle to 0.
    ItemHandle handle = 5;
    EXPECT_EQ(server.GBCreateItem(&handle, c.number, c.id, 1, c.flags, c.initial, c.euType, nullptr),
              GBResult::InvalidArgument);
    EXPECT_EQ(handle, 0u);
  }
  EXPECT_EQ(server.itemCount(), 3u);
  // Handles 0 and 4 belong to none of the three items, so setting them is refused.
  EXPECT_EQ(server.GBSetItem(0, Variant::fromR4(1), 0xC0, {}, 0), GBResult::InvalidHandle);
  EXPECT_EQ(server.GBSetItem(4, Variant::fromR4(1), 0xC0, {}, 0), GBResult::InvalidHandle);
  // Ending an update that was never begun is refused as Unexpected.
  EXPECT_EQ(server.GBEndUpdate(0), GBResult::Unexpected);

  RecordingServer uninitialised;
  ItemHandle handle = 0;
  EXPECT_EQ(uninitialised.GBCreateItem(&handle, 0, QStringLiteral("x"), 1, 0, Variant::fromR4(0), 0, nullptr),
            GBResult::NotInitialized);
  // A second GBInitialize on a running server is refused.
  EXPECT_EQ(server.GBInitialize(kClassId, {}, u"Halvek"), GBResult::Unexpected);
}

TEST_F(ToolkitTest, ReadsGoThroughTheCallbackWithRecordsByItemNumber) {
  publish(1.0f);
  auto client = server.attachClient();
  const std::vector<ItemHandle> requested = {handles[0], 77};

  // The default callback leaves the items as they are.
  auto readings = client->read(requested, ReadMode::ThroughItems);
  ASSERT_TRUE(readings);
  EXPECT_FALSE(server.lastHadResults);
  // The records array spans all three items, indexed by item number, and only requested items
  // carry a handle. Index 2 thus holds handles[0], while index 0, the number of handles[1], holds
  // 0.
  ASSERT_EQ(server.lastRecords.size(), 3u);
  EXPECT_EQ(server.lastRecords[2].handle, handles[0]);  // item number 2
  EXPECT_EQ(server.lastRecords[0].handle, 0u);
  EXPECT_EQ((*readings)[0].value, Variant::fromR4(1.0f));
  // Handle 77 belongs to no item, so its reading carries InvalidHandle.
  EXPECT_EQ((*readings)[1].error, GBResult::InvalidHandle);

  // A callback that answers in the result arrays.
  server.onRead = [](std::uint32_t, const GBItemRecord*, const GBReadResults* results) {
    results->values[2] = Variant::fromR4(50.0f);
    results->qualities[2] = 0x18;
    // Answering 2 makes the session take the answer from the result arrays.
    return 2;
  };
  readings = client->read(requested, ReadMode::IntoResults);
  EXPECT_TRUE(server.lastHadResults);
  EXPECT_EQ((*readings)[0].value, Variant::fromR4(50.0f));
  EXPECT_EQ((*readings)[0].quality, 0x18);
  EXPECT_EQ((*readings)[0].timestamp, FileTime{100});  // left alone: as the item holds it

  // Answering 1 with result arrays means "take the items".
  server.onRead = [](std::uint32_t, const GBItemRecord*, const GBReadResults*) { return 1; };
  readings = client->read(requested, ReadMode::IntoResults);
  EXPECT_EQ((*readings)[0].value, Variant::fromR4(1.0f));
}

TEST_F(ToolkitTest, CallbacksRunOnTheClientsOwnThread) {
  std::thread::id clientThread;
  std::thread client([&] {
    clientThread = std::this_thread::get_id();
    auto session = server.attachClient();
    session->lockServer(true);
    session->read(std::vector<ItemHandle>{handles[0]}, ReadMode::ThroughItems);
    session->lockServer(false);
  });
  client.join();

  const auto calls = server.calls();
  // attach, lock, read, unlock and detach; the detach comes when the session is destroyed at the
  // end of the thread's lambda.
  ASSERT_EQ(calls.size(), 5u);
  const char* expected[] = {"attach", "lock", "read", "unlock", "detach"};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_STREQ(calls[i].name, expected[i]);
    EXPECT_EQ(calls[i].thread, clientThread);
  }
}

TEST_F(ToolkitTest, DisconnectedClientsStillHearTheShutdown) {
  std::atomic<int> wakes = 0;
  // The first session gets a wake callback and the second none.
  auto first = server.attachClient([&] { ++wakes; });
  auto second = server.attachClient();

  // Disconnecting detaches both sessions, so the publication that follows reaches neither, yet the
  // shutdown reason still does.
  server.GBDisconnectClients();
  publish(1.0f);
  server.GBShutdown(QStringLiteral("bye"));

  int detaches = 0;
  for (const auto& call : server.calls()) detaches += std::string_view(call.name) == "detach";
  EXPECT_EQ(detaches, 2);
  for (OpcClientSession* client : {first.get(), second.get()}) {
    EXPECT_FALSE(client->isAttached());
    EXPECT_TRUE(client->takeBatches().empty());
    EXPECT_FALSE(client->read(std::vector<ItemHandle>{handles[0]}, ReadMode::IntoResults));
    EXPECT_FALSE(client->lockServer(true));
    EXPECT_EQ(client->shutdownReason(), QStringLiteral("bye"));
  }
  // Only the first session had a wake callback, and it ran once.
  EXPECT_EQ(wakes, 1);
  first.reset();  // no second detach
  // Two attaches plus the two detaches from the disconnect.
  EXPECT_EQ(server.calls().size(), 2u + 2u);
}

TEST_F(ToolkitTest, ASlowClientKeepsTheNewestBatches) {
  auto client = server.attachClient();
  publish(1.0f);
  publish(2.0f);
  // With a queue of two, the third publication pushes out the first, which is counted as dropped.
  publish(3.0f);
  const auto batches = client->takeBatches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0]->updates[0].value, Variant::fromR4(2.0f));
  EXPECT_EQ(client->droppedBatches(), 1u);
}

TEST_F(ToolkitTest, ASessionMayOutliveItsServer) {
  auto doomed = std::make_unique<RecordingServer>();
  doomed->GBInitialize(kClassId, {}, u"Halvek");
  doomed->GBRegisterClassObject();
  auto client = doomed->attachClient();
  // Destroying the server leaves the session detached, with no items and no options.
  doomed.reset();
  EXPECT_FALSE(client->isAttached());
  EXPECT_TRUE(client->browse().empty());
  EXPECT_FALSE(client->serverOptions());
}

}  // namespace
}  // namespace kvel
