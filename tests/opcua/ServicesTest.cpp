// The services over the toolkit layer, in memory on a hand-driven clock: sessions as toolkit
// clients, reads equal to the store, browsing, refusals, and subscriptions cycle by cycle.
#include "UaServerFixture.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"

namespace kvel::test {
namespace {

using namespace ua;
using ua::Variant;

// Namespace 1 string ids built from the fixture's item list; indexes 0 to 2 are the items SetUp
// gives values.
NodeId itemNode(std::size_t index) { return NodeId::stringId(1, UaServerFixture::itemIds()[index]); }

// The body of a Read request: maxAge 0, both timestamps, then for each node its attribute, a null
// index range and an empty data encoding name.
void readRequest(UaBinaryWriter& w, const std::vector<std::pair<NodeId, AttributeId>>& nodes) {
  w.writeDouble(0);
  w.writeUInt32(static_cast<std::uint32_t>(TimestampsToReturn::Both));
  w.writeArray(nodes, [](UaBinaryWriter& out, const auto& node) {
    out.writeNodeId(node.first);
    out.writeUInt32(static_cast<std::uint32_t>(node.second));
    out.writeNullString();
    out.writeQualifiedName({});
  });
}

// Forward references of every type, every field of the answer.
void writeBrowseDescription(UaBinaryWriter& w, const NodeId& node) {
  w.writeNodeId(node);
  w.writeUInt32(0);
  w.writeNodeId({});
  w.writeBoolean(true);
  // A node class mask of 0 takes every class; 63 sets all six result bits.
  w.writeUInt32(0);
  w.writeUInt32(63);
}

// Reads the results array from response.offset, just past the response header; the diagnostic
// infos after it are not read.
std::vector<DataValue> dataValues(const UaTestClient::Response& response) {
  UaBinaryReader r(response.body, {}, response.offset);
  return r.readArray([](UaBinaryReader& in) { return in.readDataValue(); });
}

// Used for the services that answer with one status code per requested item, such as Write and the
// Delete requests.
std::vector<std::uint32_t> statusResults(const UaTestClient::Response& response) {
  UaBinaryReader r(response.body, {}, response.offset);
  return r.readArray([](UaBinaryReader& in) { return in.readStatusCode(); });
}

struct Notification {
  std::uint32_t clientHandle = 0;
  DataValue value;
};
// The parts of a PublishResponse the tests check: the data changes and status changes of the one
// notification message, and the results for acknowledgements sent.
struct PublishAnswer {
  std::uint32_t subscriptionId = 0;
  std::uint32_t sequenceNumber = 0;
  std::vector<Notification> notifications;
  std::vector<std::uint32_t> statusChanges;
  std::vector<std::uint32_t> acknowledgements;
};

// Walks a PublishResponse in wire order: subscription id, the available sequence numbers and the
// more-notifications flag (both skipped), then the message's sequence number and publish time, its
// notification data, and last the acknowledgement results.
PublishAnswer publishAnswer(const UaTestClient::Response& response) {
  UaBinaryReader r(response.body, {}, response.offset);
  PublishAnswer answer;
  answer.subscriptionId = r.readUInt32();
  r.readArray([](UaBinaryReader& in) { return in.readUInt32(); });
  r.readBoolean();
  answer.sequenceNumber = r.readUInt32();
  r.readDateTime();
  for (const ExtensionObject& data : r.readArray([](UaBinaryReader& in) { return in.readExtensionObject(); })) {
    UaBinaryReader n(data.body);
    // A status change carries its status code and a diagnostic info, whose encoding byte 0 means
    // empty.
    if (data.typeId == NodeId::numericId(id::StatusChangeNotification)) {
      answer.statusChanges.push_back(n.readStatusCode());
      EXPECT_EQ(n.readByte(), 0);  // no diagnostic info
      continue;
    }
    // Anything that is not a status change must be a data change; other notification types fail
    // the test.
    EXPECT_EQ(data.typeId, NodeId::numericId(id::DataChangeNotification));
    // The handle is read into a local before the value because the handle comes first on the wire.
    for (auto& item : n.readArray([](UaBinaryReader& in) {
           const std::uint32_t handle = in.readUInt32();
           return Notification{handle, in.readDataValue()};
         }))
      answer.notifications.push_back(item);
  }
  // One result per acknowledgement the answered Publish request carried, in the same order.
  answer.acknowledgements = r.readArray([](UaBinaryReader& in) { return in.readStatusCode(); });
  return answer;
}

class Services : public UaServerFixture {
 protected:
  void SetUp() override {
    // Three quality bytes the read test expects to come out as Good, BadNotConnected and
    // BadNoCommunication, each with its own file time so the source timestamps can be told apart;
    // publish() makes this batch the one subscriptions see.
    m_items.set(0, 1.25f, 0xC0, FileTime{130000000000000000ull});
    m_items.set(1, 9999999.0f, 0x08, FileTime{130000000000000001ull});
    m_items.set(2, -3.5f, 0x18, FileTime{130000000000000002ull});
    m_items.publish();
  }

  // Sends a 100 ms publishing interval, the lifetime and keep-alive counts, no notification limit,
  // publishing on and priority 0. The defaults 3 and 9 are the counts the expiry test walks
  // through cycle by cycle. The subscription id is the response's first field.
  std::uint32_t createSubscription(UaTestClient& client, std::uint32_t keepAlive = 3, std::uint32_t lifetime = 9) {
    const auto created = client.call(id::CreateSubscriptionRequest, [&](UaBinaryWriter& w) {
      w.writeDouble(100);
      w.writeUInt32(lifetime);
      w.writeUInt32(keepAlive);
      w.writeUInt32(0);
      w.writeBoolean(true);
      w.writeByte(0);
    });
    EXPECT_TRUE(created && created->typeId == id::CreateSubscriptionResponse);
    UaBinaryReader r(created->body, {}, created->offset);
    return r.readUInt32();
  }

  // Client handles run 1, 2, 3 in the order of the nodes, failed ones included, so the third node
  // gets handle 3 even if it is refused. Each item asks for a 100 ms sampling interval, no filter,
  // a queue of 5 and discarding the oldest.
  std::vector<std::uint32_t> monitor(UaTestClient& client, std::uint32_t subscription,
                                     const std::vector<NodeId>& nodes) {
    const auto created = client.call(id::CreateMonitoredItemsRequest, [&](UaBinaryWriter& w) {
      w.writeUInt32(subscription);
      w.writeUInt32(static_cast<std::uint32_t>(TimestampsToReturn::Source));
      std::uint32_t handle = 0;
      w.writeArray(nodes, [&handle](UaBinaryWriter& out, const NodeId& node) {
        out.writeNodeId(node);
        out.writeUInt32(static_cast<std::uint32_t>(AttributeId::Value));
        out.writeNullString();
        out.writeQualifiedName({});
        out.writeUInt32(static_cast<std::uint32_t>(MonitoringMode::Reporting));
        out.writeUInt32(++handle);
        out.writeDouble(100);
        out.writeExtensionObject({});
        out.writeUInt32(5);
        out.writeBoolean(true);
      });
    });
    std::vector<std::uint32_t> results;
    UaBinaryReader r(created->body, {}, created->offset);
    // Keeps only each result's status code, skipping the item id, revised sampling interval,
    // revised queue size and filter result; a negative count yields an empty list.
    for (std::int32_t n = r.readInt32(); n > 0; --n) {
      results.push_back(r.readStatusCode());
      r.readUInt32();
      r.readDouble();
      r.readUInt32();
      r.readExtensionObject();
    }
    return results;
  }

  // Sends without waiting for an answer: the server holds Publish requests and answers them in
  // later cycles. Each pair is a subscription id and a sequence number to acknowledge.
  void publish(UaTestClient& client, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& acks = {}) {
    client.sendRequest(id::PublishRequest, [&](UaBinaryWriter& w) {
      w.writeArray(acks, [](UaBinaryWriter& out, const auto& ack) {
        out.writeUInt32(ack.first);
        out.writeUInt32(ack.second);
      });
    });
  }

  // Advances the clock by one publishing cycle, ticking as the endpoint's timer does.
  std::vector<UaTestClient::Response> cycle(UaTestClient& client) {
    // 100 ms is the publishing interval createSubscription asks for, so each call is one cycle.
    m_clock.advance(100);
    m_server.tick();
    return client.takeResponses();
  }
};

// A hundred sessions fill the limit: the extra client still gets a channel, but its session is
// refused.
TEST_F(Services, SessionsAreToolkitClientsUpToTheLimit) {
  std::vector<std::unique_ptr<UaTestClient>> clients;
  for (int i = 0; i < 100; ++i) clients.push_back(sessionClient());
  EXPECT_EQ(m_items.attachedClients(), 100);
  UaTestClient extra(m_server);
  ASSERT_TRUE(extra.connect());
  EXPECT_FALSE(extra.openSession());
  const auto closed = clients[0]->call(id::CloseSessionRequest, [](UaBinaryWriter& w) { w.writeBoolean(true); });
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->typeId, id::CloseSessionResponse);
  EXPECT_EQ(m_items.attachedClients(), 99);
  // Sessions nobody uses end with their time-out (a minute asked for).
  m_clock.advance(60001);
  m_server.tick();
  EXPECT_EQ(m_items.attachedClients(), 0);
  EXPECT_TRUE(extra.openSession());
}

TEST_F(Services, ReadsGiveTheStoresValuesStatusesAndTimes) {
  auto client = sessionClient();
  // Reads go to the store itself, so they see 2.5 and its time while subscriptions still hold the
  // published 1.25.
  m_items.set(0, 2.5f, 0xC0, FileTime{130000000000000009ull});  // in the store, not yet published
  const auto response = client->call(id::ReadRequest, [](UaBinaryWriter& w) {
    readRequest(w, {{itemNode(0), AttributeId::Value},
                    {itemNode(1), AttributeId::Value},
                    {itemNode(2), AttributeId::Value},
                    {NodeId::stringId(1, "COM9(x).y(z №1).w"), AttributeId::Value},
                    {itemNode(0), AttributeId::DataType},
                    {itemNode(0), AttributeId::BrowseName},
                    {itemNode(0), AttributeId::AccessLevel},
                    {itemNode(0), AttributeId::EventNotifier}});
  });
  ASSERT_TRUE(response);
  const auto values = dataValues(*response);
  ASSERT_EQ(values.size(), 8u);
  EXPECT_EQ(values[0].value, ua::Variant::scalar(BuiltinType::Float, 2.5f));
  EXPECT_FALSE(values[0].status);
  EXPECT_EQ(values[0].sourceTimestamp, DateTime{130000000000000009LL});
  EXPECT_TRUE(values[0].serverTimestamp);
  EXPECT_EQ(values[1].status, status::BadNotConnected);
  // A bad status does not drop the item's source timestamp.
  EXPECT_EQ(values[1].sourceTimestamp, DateTime{130000000000000001LL});
  EXPECT_EQ(values[2].status, status::BadNoCommunication);
  EXPECT_EQ(values[3].status, status::BadNodeIdUnknown);
  EXPECT_EQ(values[4].value, ua::Variant::scalar(BuiltinType::NodeId, NodeId::numericId(id::Float)));
  // The browse name is the item id's last dotted segment, in namespace 1.
  EXPECT_EQ(values[5].value, ua::Variant::scalar(BuiltinType::QualifiedName, QualifiedName{1, "Давление"}));
  EXPECT_EQ(values[6].value, ua::Variant::scalar(BuiltinType::Byte, std::uint8_t{1}));
  // EventNotifier is not an attribute of these variables, so it is refused rather than answered.
  EXPECT_EQ(values[7].status, status::BadAttributeIdInvalid);
}

TEST_F(Services, WritesAndOtherServicesAreRefused) {
  auto client = sessionClient();
  const auto written = client->call(id::WriteRequest, [](UaBinaryWriter& w) {
    // The WriteValue array is written by hand: a count of 2, then node, attribute, null index
    // range and a value-only DataValue for each.
    w.writeInt32(2);
    for (const NodeId& node : {itemNode(0), NodeId::stringId(1, "none")}) {
      w.writeNodeId(node);
      w.writeUInt32(static_cast<std::uint32_t>(AttributeId::Value));
      w.writeNullString();
      w.writeDataValue({ua::Variant::scalar(BuiltinType::Float, 1.0f), {}, {}, {}});
    }
  });
  ASSERT_TRUE(written);
  // The existing item is not writable; the unknown one is reported as unknown rather than as not
  // writable.
  EXPECT_EQ(statusResults(*written), (std::vector<std::uint32_t>{status::BadNotWritable, status::BadNodeIdUnknown}));
  constexpr std::uint32_t kCallRequest = 712;
  const auto call = client->call(kCallRequest, [](UaBinaryWriter& w) { w.writeEmptyArray(); });
  ASSERT_TRUE(call);
  EXPECT_EQ(call->serviceResult, status::BadServiceUnsupported);
  const std::uint32_t subscription = createSubscription(*client);
  // Nothing is kept for resending, so even sequence number 1 is not available.
  const auto republished = client->call(id::RepublishRequest, [&](UaBinaryWriter& w) {
    w.writeUInt32(subscription);
    w.writeUInt32(1);
  });
  ASSERT_TRUE(republished);
  EXPECT_EQ(republished->serviceResult, status::BadMessageNotAvailable);

  // A view description with a view id, a null timestamp and version 0, then no limit on references
  // and one node to browse.
  const auto inView = client->call(id::BrowseRequest, [](UaBinaryWriter& w) {
    w.writeNodeId(NodeId::numericId(5000, 1));  // no views here
    w.writeDateTime({});
    w.writeUInt32(0);
    w.writeUInt32(0);
    w.writeInt32(1);
    writeBrowseDescription(w, NodeId::numericId(id::ObjectsFolder));
  });
  ASSERT_TRUE(inView);
  EXPECT_EQ(inView->serviceResult, status::BadViewIdUnknown);

  // A connected channel with no session is refused on its first service.
  UaTestClient stranger(m_server);
  ASSERT_TRUE(stranger.connect());
  const auto read = stranger.call(id::ReadRequest, [](UaBinaryWriter& w) {
    readRequest(w, {{itemNode(0), AttributeId::Value}});
  });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->serviceResult, status::BadSessionIdInvalid);
}

// Browsing Root's hierarchical references with no limit gives all three children; with a limit of
// 2 the last one waits behind a continuation point, which BrowseNext spends once.
TEST_F(Services, BrowseHandsOutTheRestBehindContinuationPoints) {
  auto client = sessionClient();
  const auto browse = [&](std::uint32_t max) {
    return client->call(id::BrowseRequest, [max](UaBinaryWriter& w) {
      w.writeNodeId({});
      w.writeDateTime({});
      w.writeUInt32(0);
      w.writeUInt32(max);
      w.writeInt32(1);
      w.writeNodeId(NodeId::numericId(id::RootFolder));
      w.writeUInt32(0);
      w.writeNodeId(NodeId::numericId(id::HierarchicalReferences));
      w.writeBoolean(true);
      w.writeUInt32(0);
      w.writeUInt32(0x3F);
    });
  };
  // Parses the first BrowseResult: the results count, status and continuation point, then per
  // reference its type, direction, target, browse name (kept), display name, node class and type
  // definition.
  const auto names = [](const QByteArray& body, qsizetype offset, QByteArray* point) {
    UaBinaryReader r(body, {}, offset);
    r.readInt32();
    EXPECT_EQ(r.readStatusCode(), status::Good);
    *point = r.readByteString();
    QStringList out;
    for (std::int32_t n = r.readInt32(); n > 0; --n) {
      r.readNodeId();
      r.readBoolean();
      r.readExpandedNodeId();
      out << r.readQualifiedName().name;
      r.readLocalizedText();
      r.readInt32();
      r.readExpandedNodeId();
    }
    return out;
  };
  QByteArray point;
  const auto all = browse(0);
  EXPECT_EQ(names(all->body, all->offset, &point), (QStringList{"Objects", "Types", "Views"}));
  EXPECT_TRUE(point.isEmpty());
  const auto first = browse(2);
  EXPECT_EQ(names(first->body, first->offset, &point), (QStringList{"Objects", "Types"}));
  ASSERT_FALSE(point.isEmpty());
  const auto next = [&](const QByteArray& p) {
    return client->call(id::BrowseNextRequest, [&p](UaBinaryWriter& w) {
      // releaseContinuationPoints is false: the rest is asked for, not the point released.
      w.writeBoolean(false);
      w.writeInt32(1);
      w.writeByteString(p);
    });
  };
  const auto rest = next(point);
  QByteArray none;
  EXPECT_EQ(names(rest->body, rest->offset, &none), QStringList{"Views"});
  // The point was used up by the first BrowseNext.
  const auto again = next(point);
  UaBinaryReader r(again->body, {}, again->offset);
  r.readInt32();
  EXPECT_EQ(r.readStatusCode(), status::BadContinuationPointInvalid);
}

TEST_F(Services, SubscriptionsReportChangesKeepAliveAndExpire) {
  auto client = sessionClient();
  const std::uint32_t subscription = createSubscription(*client);
  EXPECT_EQ(monitor(*client, subscription, {itemNode(0), itemNode(2), NodeId::stringId(1, "none")}),
            (std::vector<std::uint32_t>{status::Good, status::Good, status::BadNodeIdUnknown}));
  // Two Publish requests are queued before any cycle, so each of the first two cycles has one to
  // answer.
  publish(*client);
  publish(*client);
  // First cycle: the values as they are.
  auto responses = cycle(*client);
  ASSERT_EQ(responses.size(), 1u);
  const PublishAnswer initial = publishAnswer(responses[0]);
  EXPECT_EQ(initial.subscriptionId, subscription);
  ASSERT_EQ(initial.notifications.size(), 2u);
  EXPECT_EQ(initial.notifications[0].value.value, ua::Variant::scalar(BuiltinType::Float, 1.25f));
  // A bad status is reported like a value, as the item's first notification.
  EXPECT_EQ(initial.notifications[1].value.status, status::BadNoCommunication);
  EXPECT_FALSE(initial.notifications[0].value.serverTimestamp);  // Source only was asked for

  // A batch that changes one item is reported in the next cycle; an unchanged one is not.
  m_items.set(0, 7.0f, 0xC0, FileTime{130000000000000100ull});
  m_items.publish();
  responses = cycle(*client);
  ASSERT_EQ(responses.size(), 1u);
  const PublishAnswer change = publishAnswer(responses[0]);
  ASSERT_EQ(change.notifications.size(), 1u);
  EXPECT_EQ(change.notifications[0].clientHandle, 1u);
  EXPECT_EQ(change.notifications[0].value.value, ua::Variant::scalar(BuiltinType::Float, 7.0f));
  EXPECT_EQ(change.sequenceNumber, initial.sequenceNumber + 1);

  // Nothing changes: a keep-alive after three cycles, carrying the next number unused.
  publish(*client, {{subscription, initial.sequenceNumber}, {subscription, 77}});
  EXPECT_TRUE(cycle(*client).empty());
  EXPECT_TRUE(cycle(*client).empty());
  responses = cycle(*client);
  ASSERT_EQ(responses.size(), 1u);
  const PublishAnswer keepAlive = publishAnswer(responses[0]);
  EXPECT_TRUE(keepAlive.notifications.empty());
  // The keep-alive shows the next sequence number without spending it.
  EXPECT_EQ(keepAlive.sequenceNumber, change.sequenceNumber + 1);
  EXPECT_EQ(keepAlive.acknowledgements, (std::vector<std::uint32_t>{status::Good, status::BadSequenceNumberUnknown}));

  // Without Publish requests for the lifetime count, the subscription goes: the next request
  // carries its end, with the number the keep-alive showed; the one after finds nothing.
  for (int i = 0; i < 9; ++i) cycle(*client);
  publish(*client);
  // Answered at once, without a cycle, since the subscription's end was already waiting for a
  // request.
  responses = client->takeResponses();
  ASSERT_EQ(responses.size(), 1u);
  const PublishAnswer end = publishAnswer(responses[0]);
  EXPECT_EQ(end.subscriptionId, subscription);
  EXPECT_EQ(end.statusChanges, std::vector<std::uint32_t>{status::BadTimeout});
  EXPECT_TRUE(end.notifications.empty());
  EXPECT_EQ(end.sequenceNumber, keepAlive.sequenceNumber);
  publish(*client);
  responses = client->takeResponses();
  ASSERT_EQ(responses.size(), 1u);
  // The session has no subscription left.
  EXPECT_EQ(responses[0].serviceResult, status::BadNoSubscription);
}

TEST_F(Services, SubscriptionAndMonitoredItemServicesAnswerPerId) {
  auto client = sessionClient();
  const std::uint32_t subscription = createSubscription(*client);
  monitor(*client, subscription, {itemNode(0), itemNode(1)});
  // Builds a request body: a leading subscription id, left out when 0 so the caller can write the
  // fields before the list, then the id array.
  const auto ids = [](std::uint32_t subscriptionId, const std::vector<std::uint32_t>& list) {
    return [subscriptionId, list](UaBinaryWriter& w) {
      if (subscriptionId != 0) w.writeUInt32(subscriptionId);
      w.writeArray(list, [](UaBinaryWriter& out, std::uint32_t id) { out.writeUInt32(id); });
    };
  };
  // Expects a Good service result and returns the per-id codes; without a response it returns an
  // empty list.
  const auto results = [&](std::uint32_t typeId, const std::function<void(UaBinaryWriter&)>& fields) {
    const auto response = client->call(typeId, fields);
    EXPECT_TRUE(response && response->serviceResult == status::Good);
    return response ? statusResults(*response) : std::vector<std::uint32_t>{};
  };
  using Codes = std::vector<std::uint32_t>;
  EXPECT_EQ(results(id::SetMonitoringModeRequest,
                    [&](UaBinaryWriter& w) {
                      w.writeUInt32(subscription);
                      w.writeUInt32(static_cast<std::uint32_t>(MonitoringMode::Disabled));
                      // Item 1 is the first one created; 99 was never handed out.
                      ids(0, {1, 99})(w);
                    }),
            (Codes{status::Good, status::BadMonitoredItemIdInvalid}));
  // A disabled item reports nothing: the first cycle has only the other one.
  publish(*client);
  auto responses = cycle(*client);
  ASSERT_EQ(responses.size(), 1u);
  const PublishAnswer answer = publishAnswer(responses[0]);
  ASSERT_EQ(answer.notifications.size(), 1u);
  // Handle 2 belongs to the second item, which is still reporting.
  EXPECT_EQ(answer.notifications[0].clientHandle, 2u);

  // Zero counts take the defaults: a keep-alive count of 10 and a lifetime of 30.
  const auto modified = client->call(id::ModifySubscriptionRequest, [&](UaBinaryWriter& w) {
    w.writeUInt32(subscription);
    w.writeDouble(1);  // below the shortest interval
    w.writeUInt32(0);
    w.writeUInt32(0);
    w.writeUInt32(0);
    w.writeByte(0);
  });
  ASSERT_TRUE(modified);
  UaBinaryReader revised(modified->body, {}, modified->offset);
  EXPECT_EQ(revised.readDouble(), 50.0);
  EXPECT_EQ(revised.readUInt32(), 30u);  // three keep-alives of the default ten
  EXPECT_EQ(revised.readUInt32(), 10u);

  // The same id twice in one request: the first delete succeeds, the second finds nothing.
  EXPECT_EQ(results(id::DeleteMonitoredItemsRequest, ids(subscription, {1, 1})),
            (Codes{status::Good, status::BadMonitoredItemIdInvalid}));
  EXPECT_EQ(results(id::SetPublishingModeRequest,
                    [&](UaBinaryWriter& w) {
                      // Publishing is turned off for the listed subscriptions.
                      w.writeBoolean(false);
                      ids(0, {subscription, 99})(w);
                    }),
            (Codes{status::Good, status::BadSubscriptionIdInvalid}));
  // After the subscription is deleted, creating items on it fails for the whole service, not per
  // item.
  EXPECT_EQ(results(id::DeleteSubscriptionsRequest, ids(0, {subscription, subscription})),
            (Codes{status::Good, status::BadSubscriptionIdInvalid}));
  const auto none = client->call(id::CreateMonitoredItemsRequest, [&](UaBinaryWriter& w) {
    w.writeUInt32(subscription);
    w.writeUInt32(0);
    w.writeEmptyArray();
  });
  ASSERT_TRUE(none);
  EXPECT_EQ(none->serviceResult, status::BadSubscriptionIdInvalid);
}

// What node-opcua's monitoredItem.modify({samplingInterval, queueSize}) sends: no filter at all.
TEST_F(Services, ModifyMonitoredItemsTakesANullFilter) {
  auto client = sessionClient();
  const std::uint32_t subscription = createSubscription(*client);
  ASSERT_EQ(monitor(*client, subscription, {itemNode(0)}), std::vector<std::uint32_t>{status::Good});
  const auto modified = client->call(id::ModifyMonitoredItemsRequest, [&](UaBinaryWriter& w) {
    w.writeUInt32(subscription);
    w.writeUInt32(static_cast<std::uint32_t>(TimestampsToReturn::Both));
    w.writeInt32(1);
    // Then a null filter, a queue size of 3 and discarding the oldest; the answer keeps the 200 ms
    // and the queue of 3 as asked, and the channel stays open.
    w.writeUInt32(1);    // monitored item
    w.writeUInt32(7);    // client handle
    w.writeDouble(200);  // sampling interval
    w.writeExtensionObject({});
    w.writeUInt32(3);
    w.writeBoolean(true);
  });
  ASSERT_TRUE(modified);
  ASSERT_EQ(modified->serviceResult, status::Good);
  UaBinaryReader r(modified->body, {}, modified->offset);
  ASSERT_EQ(r.readInt32(), 1);
  EXPECT_EQ(r.readStatusCode(), status::Good);
  EXPECT_EQ(r.readDouble(), 200.0);
  EXPECT_EQ(r.readUInt32(), 3u);
  EXPECT_FALSE(client->closed());
}

// A request whose chunks were sound but whose body is not: the request is answered with a
// fault, nothing of it is applied, and the channel with its session goes on.
TEST_F(Services, ARequestThatCannotBeDecodedIsAnsweredAndTheChannelStays) {
  auto client = sessionClient();
  const std::uint32_t subscription = createSubscription(*client);
  ASSERT_EQ(monitor(*client, subscription, {itemNode(0)}), std::vector<std::uint32_t>{status::Good});
  const auto badNodeId = [](UaBinaryWriter& w) {
    w.writeByte(0x3F);  // no such NodeId encoding
    w.writeRaw(QByteArray(64, '\0'));
  };
  const auto validItem = [](UaBinaryWriter& w) {
    w.writeNodeId(itemNode(1));
    w.writeUInt32(static_cast<std::uint32_t>(AttributeId::Value));
    w.writeNullString();
    w.writeQualifiedName({});
    w.writeUInt32(static_cast<std::uint32_t>(MonitoringMode::Reporting));
    w.writeUInt32(9);
    w.writeDouble(100);
    w.writeExtensionObject({});
    w.writeUInt32(5);
    w.writeBoolean(true);
  };
  // Each case is sound up to a later broken part, so anything applied before decoding failed would
  // still show after the loop.
  const struct {
    const char* what;
    std::uint32_t typeId;
    std::function<void(UaBinaryWriter&)> fields;
  } cases[] = {
      {"create, second item broken", id::CreateMonitoredItemsRequest,
       [&](UaBinaryWriter& w) {
         w.writeUInt32(subscription);
         w.writeUInt32(0);
         w.writeInt32(2);
         validItem(w);
         badNodeId(w);
       }},
      {"modify, filter of an unknown encoding", id::ModifyMonitoredItemsRequest,
       [&](UaBinaryWriter& w) {
         w.writeUInt32(subscription);
         w.writeUInt32(0);
         w.writeInt32(1);
         w.writeUInt32(1);
         w.writeUInt32(1);
         w.writeDouble(100);
         // The DataChangeFilter type id with an extension object encoding byte of 7.
         w.writeNodeId(NodeId::numericId(id::DataChangeFilter));
         w.writeByte(7);
         w.writeRaw(QByteArray(16, '\0'));
       }},
      {"browse, second node broken", id::BrowseRequest,
       [&](UaBinaryWriter& w) {
         w.writeNodeId({});
         w.writeDateTime({});
         w.writeUInt32(0);
         w.writeUInt32(1);  // one reference each: the rest would wait behind a continuation point
         w.writeInt32(2);
         writeBrowseDescription(w, NodeId::numericId(id::RootFolder));
         badNodeId(w);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = client->call(c.typeId, c.fields);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->typeId, id::ServiceFault);
    EXPECT_EQ(answer->serviceResult, status::BadDecodingError);
    EXPECT_FALSE(client->closed());
  }
  // Nothing was applied: the second item was not created, the first keeps its handle.
  const auto deleted = client->call(id::DeleteMonitoredItemsRequest, [&](UaBinaryWriter& w) {
    w.writeUInt32(subscription);
    w.writeArray(std::vector<std::uint32_t>{2, 1}, [](UaBinaryWriter& out, std::uint32_t n) { out.writeUInt32(n); });
  });
  ASSERT_TRUE(deleted);
  EXPECT_EQ(statusResults(*deleted), (std::vector<std::uint32_t>{status::BadMonitoredItemIdInvalid, status::Good}));
  // A request whose header cannot be read is answered too.
  UaBinaryWriter headless;
  headless.writeNodeId(NodeId::numericId(id::ReadRequest));
  headless.writeByte(0x3F);
  client->sendRaw(client->message(77, headless.data()));
  const auto faults = client->takeResponses();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].serviceResult, status::BadDecodingError);
  // The same channel and session still answer a normal read.
  const auto read = client->call(id::ReadRequest, [](UaBinaryWriter& w) {
    readRequest(w, {{itemNode(0), AttributeId::Value}});
  });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->serviceResult, status::Good);
}

TEST_F(Services, DiscoveryNamesTheOneEndpointWithoutSecurity) {
  UaTestClient client(m_server);
  ASSERT_TRUE(client.connect());
  // Asked without a session: the endpoint URL, then empty locale and profile arrays.
  const auto endpoints = client.call(id::GetEndpointsRequest, [](UaBinaryWriter& w) {
    w.writeString(QStringLiteral("opc.tcp://127.0.0.1:4840"));
    w.writeEmptyArray();
    w.writeEmptyArray();
  });
  ASSERT_TRUE(endpoints);
  UaBinaryReader r(endpoints->body, {}, endpoints->offset);
  EXPECT_EQ(r.readInt32(), 1);
  EXPECT_EQ(r.readString(), QStringLiteral("opc.tcp://127.0.0.1:4840"));  // as the client named it
  EXPECT_EQ(r.readString(), QStringLiteral("urn:halvek:kvel-quorralink"));
  // FindServers with a null URL and empty arrays lists this server alone.
  const auto servers = client.call(id::FindServersRequest, [](UaBinaryWriter& w) {
    w.writeNullString();
    w.writeEmptyArray();
    w.writeEmptyArray();
  });
  ASSERT_TRUE(servers);
  UaBinaryReader f(servers->body, {}, servers->offset);
  EXPECT_EQ(f.readInt32(), 1);
  EXPECT_EQ(f.readString(), QStringLiteral("urn:halvek:kvel-quorralink"));
}

TEST_F(Services, PublishRequestsThatWaitPastTheirTimeOutAreAnsweredSo) {
  auto client = sessionClient();
  // Counts of 100 and 1000 keep keep-alives and expiry out of the cycles this test watches.
  createSubscription(*client, 100, 1000);
  publish(*client);
  ASSERT_EQ(cycle(*client).size(), 1u);  // the first cycle's keep-alive
  // A time-out hint of 250 ms: after two cycles (200 ms) the request still waits, and the third
  // (300 ms) is past it.
  client->sendRequest(
      id::PublishRequest, [](UaBinaryWriter& w) { w.writeEmptyArray(); }, 250);
  EXPECT_TRUE(cycle(*client).empty());
  EXPECT_TRUE(cycle(*client).empty());
  const auto responses = cycle(*client);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].serviceResult, status::BadTimeout);
}

TEST_F(Services, ShutdownIsReportedAtOnceToSubscriptions) {
  auto client = sessionClient();
  const std::uint32_t subscription = createSubscription(*client, 100, 1000);
  // Watches the server's State and ShutdownReason nodes, which must report the shutdown.
  monitor(*client, subscription, {NodeId::numericId(id::State), NodeId::numericId(id::ShutdownReason)});
  publish(*client);
  publish(*client);
  // This cycle spends the first queued Publish on the initial values, leaving the second for the
  // shutdown.
  cycle(*client);
  const QString reason = QStringLiteral("Работа сервера завершена пользователем.");
  m_items.GBDisconnectClients();
  m_items.GBShutdown(reason);
  m_server.tick();  // no time passes: the endpoint does not wait for the cycle
  const auto responses = client->takeResponses();
  ASSERT_EQ(responses.size(), 1u);
  const PublishAnswer answer = publishAnswer(responses[0]);
  ASSERT_EQ(answer.notifications.size(), 2u);
  EXPECT_EQ(answer.notifications[0].value.value, ua::Variant::scalar(BuiltinType::Int32, kServerStateShutdown));
  EXPECT_EQ(answer.notifications[1].value.value,
            ua::Variant::scalar(BuiltinType::LocalizedText, LocalizedText{{}, reason}));
  // The shutdown also detaches every session from the item server.
  EXPECT_EQ(m_items.attachedClients(), 0);
}

}  // namespace
}  // namespace kvel::test
