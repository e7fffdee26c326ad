// Outside bytes into the endpoint: either a raw connection (UA TCP frames, secure channel
// state machine) or, after a well-formed handshake and session, one service request whose
// fields are the input, followed by publishing cycles.
#include "tests/opcua/FakeItemServer.h"
#include "tests/opcua/UaTestClient.h"
#include "tests/support/ManualClock.h"

#include "opc/ua/encoding/UaIds.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace kvel;

constexpr std::uint32_t kRequests[] = {
    ua::id::GetEndpointsRequest,
    ua::id::FindServersRequest,
    ua::id::CreateSessionRequest,
    ua::id::ActivateSessionRequest,
    ua::id::CloseSessionRequest,
    ua::id::BrowseRequest,
    ua::id::BrowseNextRequest,
    ua::id::TranslateBrowsePathsRequest,
    ua::id::ReadRequest,
    ua::id::WriteRequest,
    ua::id::CreateSubscriptionRequest,
    ua::id::ModifySubscriptionRequest,
    ua::id::SetPublishingModeRequest,
    ua::id::DeleteSubscriptionsRequest,
    ua::id::CreateMonitoredItemsRequest,
    ua::id::ModifyMonitoredItemsRequest,
    ua::id::SetMonitoringModeRequest,
    ua::id::DeleteMonitoredItemsRequest,
    ua::id::PublishRequest,
    ua::id::RepublishRequest,
};

struct World {
  test::ManualClock clock;
  test::FakeItemServer items{{QStringLiteral("COM1(A).B(C №1).D"), QStringLiteral("COM1(A).B(C №1).E")}};
  NullLogSink log;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size < 2) return 0;
  ua::UaServer server(world.items, world.clock, world.log, ua::UaServerLimits{},
                      QStringLiteral("opc.tcp://localhost:4840"));
  test::UaTestClient client(server);
  const QByteArray rest(reinterpret_cast<const char*>(data) + 2, static_cast<qsizetype>(size - 2));
  if (data[0] & 1) {
    if (!client.connect() || !client.openSession()) __builtin_trap();
    // A subscription with an item to publish, so that later requests have something to touch.
    client.sendRequest(ua::id::CreateSubscriptionRequest, [](ua::UaBinaryWriter& w) {
      w.writeDouble(100);
      w.writeUInt32(30);
      w.writeUInt32(3);
      w.writeUInt32(0);
      w.writeBoolean(true);
      w.writeByte(0);
    });
    const std::uint32_t service = kRequests[data[1] % std::size(kRequests)];
    client.sendRequest(service, [&rest](ua::UaBinaryWriter& w) { w.writeRaw(rest); });
    client.sendRequest(ua::id::PublishRequest, [](ua::UaBinaryWriter& w) { w.writeEmptyArray(); });
  } else {
    client.sendRaw(rest);
  }
  world.items.publish();
  for (int cycle = 0; cycle < 4; ++cycle) {
    world.clock.advance(500);
    server.tick();
  }
  client.takeFrames();
  return 0;
}
