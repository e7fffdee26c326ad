/*
 * Decodes and answers the OPC UA subscription and monitored-item services for the calling session.
 * Each service function reads its request body from call.reader, acts on the session's
 * subscription map or on one subscription's monitored items, and writes its reply through the
 * writer returned by call.respond. A failure of the whole request is thrown as ServiceError, while
 * a failure of one entry becomes a status code in the result array. Create and Modify of monitored
 * items share readParameters and apply, which check the filter and clamp the sampling interval and
 * queue size to server limits. Publish gives no direct reply: it queues the request on the session
 * and leaves sending to the server.
 */
#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/services/UaServices.h"

#include <cmath>

namespace kvel::ua {

namespace {
// An unknown id ends the whole service call with BadSubscriptionIdInvalid, not a per-entry result.
UaSubscription& subscriptionOf(UaServiceCall& call, std::uint32_t id) {
  const auto it = call.session->subscriptions.find(id);
  if (it == call.session->subscriptions.end()) throw ServiceError{status::BadSubscriptionIdInvalid};
  return *it->second;
}

// Values come from the subscription's own settings, not the request, in the field order shared by
// the Create and Modify replies.
void writeRevised(UaBinaryWriter& w, const UaSubscriptionSettings& s) {
  w.writeDouble(s.publishingIntervalMs);
  w.writeUInt32(s.lifetimeCount);
  w.writeUInt32(s.maxKeepAliveCount);
}

// Only the four settings are read here; callers read the fields that follow (publishing enabled,
// priority) themselves.
UaSubscriptionSettings readSettings(UaBinaryReader& r) {
  UaSubscriptionSettings s;
  s.publishingIntervalMs = r.readDouble();
  s.lifetimeCount = r.readUInt32();
  s.maxKeepAliveCount = r.readUInt32();
  s.maxNotificationsPerPublish = r.readUInt32();
  return s;
}

// Holds the request-side monitoring parameters, filled in wire order by readParameters.
struct MonitoringParameters {
  std::uint32_t clientHandle = 0;
  double samplingIntervalMs = 0;
  ExtensionObject filter;
  std::uint32_t queueSize = 0;
  bool discardOldest = true;
};

MonitoringParameters readParameters(UaBinaryReader& r) {
  MonitoringParameters p;
  p.clientHandle = r.readUInt32();
  p.samplingIntervalMs = r.readDouble();
  p.filter = r.readExtensionObject();
  p.queueSize = r.readUInt32();
  p.discardOldest = r.readBoolean();
  return p;
}

// Applies the parameters; Bad_MonitoredItemFilterUnsupported for a filter other than a data
// change filter without a deadband or with an absolute one.
std::uint32_t apply(UaMonitoredItem& item, const MonitoringParameters& p, const UaServiceCall& call,
                    const UaSubscription& subscription) {
  // A null filter type id leaves the item's trigger and deadband as they were, so a Modify without
  // a filter keeps the earlier ones.
  if (!p.filter.typeId.isNull()) {
    // Only a binary-encoded (encoding 1) DataChangeFilter body is decoded.
    if (p.filter.typeId != NodeId::numericId(id::DataChangeFilter) || p.filter.encoding != 1)
      return status::BadMonitoredItemFilterUnsupported;
    const QByteArray body = p.filter.body;
    UaBinaryReader r(body);
    const std::uint32_t trigger = r.readUInt32();
    const std::uint32_t deadbandType = r.readUInt32();
    const double deadband = r.readDouble();
    // Trigger 0 to 2 and deadband type 0 (none) or 1 (absolute) pass; the negated comparison also
    // refuses a NaN deadband.
    if (trigger > 2 || deadbandType > 1 || !(deadband >= 0)) return status::BadMonitoredItemFilterUnsupported;
    item.trigger = static_cast<DataChangeTrigger>(trigger);
    // A deadband value sent with type 0 is dropped and stored as 0.
    item.absoluteDeadband = deadbandType == 1 ? deadband : 0;
  }
  item.clientHandle = p.clientHandle;
  // Negative, NaN or infinite requests fall back to the publishing interval; e.g. -1 with a 500 ms
  // publishing interval gives 500, then raised to the server minimum if that is larger.
  const double interval = p.samplingIntervalMs < 0 || !std::isfinite(p.samplingIntervalMs)
                              ? subscription.settings().publishingIntervalMs
                              : p.samplingIntervalMs;
  item.samplingIntervalMs = std::max(interval, call.server.limits().minSamplingIntervalMs);
  // A queue size of 0 becomes 1, and one above the limit is cut to it; e.g. 1000 with a
  // maxQueueSize of 100 gives 100.
  item.queueSize = std::clamp<std::uint32_t>(p.queueSize, 1, call.server.limits().maxQueueSize);
  while (item.queue.size() > item.queueSize) item.queue.pop_front();
  item.discardOldest = p.discardOldest;
  return status::Good;
}

// The answer of the services that have one status per id and nothing else.
QByteArray statusResults(const UaServiceCall& call, std::uint32_t responseTypeId,
                         const std::vector<std::uint32_t>& results) {
  UaBinaryWriter w = call.respond(responseTypeId);
  w.writeArray(results, [](UaBinaryWriter& out, std::uint32_t code) { out.writeStatusCode(code); });
  // The diagnostic infos array is always sent empty.
  w.writeEmptyArray();
  return w.take();
}

std::vector<std::uint32_t> readIds(UaServiceCall& call) {
  // 4 is the byte size of one id, passed as the smallest size of an entry.
  const std::int32_t count = readOperationCount(call, 4);
  std::vector<std::uint32_t> ids;
  for (std::int32_t i = 0; i < count; ++i) ids.push_back(call.reader.readUInt32());
  return ids;
}

TimestampsToReturn readTimestamps(UaBinaryReader& r) {
  const std::uint32_t value = r.readUInt32();
  // Only values 0 to 3 pass; anything larger refuses the whole request.
  if (value > 3) throw ServiceError{status::BadTimestampsToReturnInvalid};
  return static_cast<TimestampsToReturn>(value);
}
}  // namespace

QByteArray serviceCreateSubscription(UaServiceCall& call) {
  UaSubscriptionSettings settings = readSettings(call.reader);
  settings.publishingEnabled = call.reader.readBoolean();
  // The priority byte must still be consumed to keep the reader aligned.
  call.reader.readByte();  // priority: every subscription is served alike
  // The limit is checked before an id is taken, so a refused request uses up no subscription id.
  if (call.session->subscriptions.size() >= call.server.limits().maxSubscriptionsPerSession)
    throw ServiceError{status::BadTooManySubscriptions};
  const std::uint32_t id = call.server.nextSubscriptionId();
  auto subscription = std::make_unique<UaSubscription>(id, settings, call.at.monotonicMs);
  UaBinaryWriter w = call.respond(id::CreateSubscriptionResponse);
  w.writeUInt32(id);
  writeRevised(w, subscription->settings());
  // The owning pointer is moved into the session only after writeRevised has used it.
  call.session->subscriptions.emplace(id, std::move(subscription));
  return w.take();
}

QByteArray serviceModifySubscription(UaServiceCall& call) {
  UaSubscription& subscription = subscriptionOf(call, call.reader.readUInt32());
  const UaSubscriptionSettings settings = readSettings(call.reader);
  // Priority is read and ignored, as in Create.
  call.reader.readByte();
  subscription.setSettings(settings);
  UaBinaryWriter w = call.respond(id::ModifySubscriptionResponse);
  writeRevised(w, subscription.settings());
  return w.take();
}

QByteArray serviceSetPublishingMode(UaServiceCall& call) {
  const bool enabled = call.reader.readBoolean();
  std::vector<std::uint32_t> results;
  // The ids follow the enabled flag in the request, so they are read after it.
  for (std::uint32_t id : readIds(call)) {
    const auto it = call.session->subscriptions.find(id);
    if (it != call.session->subscriptions.end()) it->second->setPublishingEnabled(enabled);
    // Each id gets its own result; an unknown id does not stop the others.
    results.push_back(it != call.session->subscriptions.end() ? status::Good : status::BadSubscriptionIdInvalid);
  }
  return statusResults(call, id::SetPublishingModeResponse, results);
}

QByteArray serviceDeleteSubscriptions(UaServiceCall& call) {
  std::vector<std::uint32_t> results;
  for (std::uint32_t id : readIds(call))
    results.push_back(call.session->subscriptions.erase(id) != 0 ? status::Good : status::BadSubscriptionIdInvalid);
  return statusResults(call, id::DeleteSubscriptionsResponse, results);
}

QByteArray serviceCreateMonitoredItems(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  UaSubscription& subscription = subscriptionOf(call, r.readUInt32());
  const TimestampsToReturn timestamps = readTimestamps(r);
  // 30 is passed as the smallest byte size of one item to create.
  const std::int32_t count = readOperationCount(call, 30);
  struct Request {
    UaMonitoredItem item;
    QString indexRange;
    QualifiedName encoding;
    std::uint32_t mode = 0;
    MonitoringParameters parameters;
  };
  // Every entry is decoded before any reply is written, so a decoding error thrown midway leaves
  // no item added.
  std::vector<Request> requests(static_cast<std::size_t>(count));
  for (Request& q : requests) {
    q.item.node = r.readNodeId();
    q.item.attributeId = r.readUInt32();
    q.indexRange = r.readString();
    q.encoding = r.readQualifiedName();
    q.mode = r.readUInt32();
    q.parameters = readParameters(r);
    // All items of one request share its timestamps choice.
    q.item.timestamps = timestamps;
  }
  UaBinaryWriter w = call.respond(id::CreateMonitoredItemsResponse);
  w.writeInt32(count);
  for (Request& q : requests) {
    UaMonitoredItem& item = q.item;
    const UaNode* node = call.server.addressSpace().find(item.node);
    std::uint32_t result = status::Good;
    // Checks run in order and the first that fails gives the entry's result.
    if (!node)
      result = status::BadNodeIdUnknown;
    else if (!q.indexRange.isEmpty())
      result = status::BadIndexRangeInvalid;
    else if (!q.encoding.name.isEmpty())
      result = status::BadDataEncodingUnsupported;
    else if (q.mode > 2)
      result = status::BadMonitoringModeInvalid;
    else if (call.session->monitoredItemCount() >= call.server.limits().maxMonitoredItemsPerSession)
      result = status::BadTooManyMonitoredItems;
    else if (call.server.addressSpace().readAttribute(*node, item.attributeId).status ==
                 status::BadAttributeIdInvalid &&
             !(node->item != 0 && item.attributeId == static_cast<std::uint32_t>(AttributeId::Value)))
      result = status::BadAttributeIdInvalid;
    else
      result = apply(item, q.parameters, call, subscription);
    w.writeStatusCode(result);
    // A failed entry still gets placeholder id, interval, queue size and filter result so the
    // results stay aligned with the requests.
    if (result != status::Good) {
      w.writeUInt32(0);
      w.writeDouble(0);
      w.writeUInt32(0);
      w.writeExtensionObject({});
      continue;
    }
    // Ids are taken only for entries that succeed.
    item.id = subscription.nextMonitoredItemId();
    item.mode = static_cast<MonitoringMode>(q.mode);
    // An item-backed Value gets its current value offered at once, stamped with the current server
    // time; any other item has its first sample due now.
    if (node->item != 0 && item.attributeId == static_cast<std::uint32_t>(AttributeId::Value)) {
      item.item = node->item;
      DataValue first = call.server.itemValue(node->item);
      first.serverTimestamp = call.now();
      item.offer(first);
    } else {
      item.nextSampleMs = call.at.monotonicMs;
    }
    // The reply reads from the stored copy because item has just been moved from.
    const UaMonitoredItem& added = subscription.addMonitoredItem(std::move(item));
    w.writeUInt32(added.id);
    w.writeDouble(added.samplingIntervalMs);
    w.writeUInt32(added.queueSize);
    w.writeExtensionObject({});
  }
  w.writeEmptyArray();
  return w.take();
}

QByteArray serviceModifyMonitoredItems(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  UaSubscription& subscription = subscriptionOf(call, r.readUInt32());
  const TimestampsToReturn timestamps = readTimestamps(r);
  // Id and parameters with a null filter (three bytes) take 24 bytes at least.
  const std::int32_t count = readOperationCount(call, 24);
  std::vector<std::pair<std::uint32_t, MonitoringParameters>> requests(static_cast<std::size_t>(count));
  for (auto& [id, parameters] : requests) {
    id = r.readUInt32();
    parameters = readParameters(r);
  }
  UaBinaryWriter w = call.respond(id::ModifyMonitoredItemsResponse);
  w.writeInt32(count);
  for (const auto& [id, parameters] : requests) {
    auto& items = subscription.monitoredItems();
    const auto it = items.find(id);
    std::uint32_t result = status::BadMonitoredItemIdInvalid;
    if (it != items.end()) {
      // The parameters are applied to a copy, so a refused filter leaves the stored item
      // untouched.
      UaMonitoredItem changed = it->second;
      result = apply(changed, parameters, call, subscription);
      if (result == status::Good) {
        changed.timestamps = timestamps;
        it->second = std::move(changed);
      }
    }
    w.writeStatusCode(result);
    // it is dereferenced only when the result is Good, which can only happen when the id was
    // found.
    w.writeDouble(result == status::Good ? it->second.samplingIntervalMs : 0);
    w.writeUInt32(result == status::Good ? it->second.queueSize : 0);
    w.writeExtensionObject({});
  }
  w.writeEmptyArray();
  return w.take();
}

QByteArray serviceSetMonitoringMode(UaServiceCall& call) {
  UaSubscription& subscription = subscriptionOf(call, call.reader.readUInt32());
  const std::uint32_t mode = call.reader.readUInt32();
  // An invalid mode refuses the whole request before any item changes.
  if (mode > 2) throw ServiceError{status::BadMonitoringModeInvalid};
  std::vector<std::uint32_t> results;
  for (std::uint32_t id : readIds(call)) {
    auto& items = subscription.monitoredItems();
    const auto it = items.find(id);
    if (it != items.end()) {
      it->second.mode = static_cast<MonitoringMode>(mode);
      // Disabling an item throws away its queued values.
      if (it->second.mode == MonitoringMode::Disabled) it->second.queue.clear();
    }
    results.push_back(it != items.end() ? status::Good : status::BadMonitoredItemIdInvalid);
  }
  return statusResults(call, id::SetMonitoringModeResponse, results);
}

QByteArray serviceDeleteMonitoredItems(UaServiceCall& call) {
  UaSubscription& subscription = subscriptionOf(call, call.reader.readUInt32());
  std::vector<std::uint32_t> results;
  for (std::uint32_t id : readIds(call))
    results.push_back(subscription.removeMonitoredItem(id) ? status::Good : status::BadMonitoredItemIdInvalid);
  return statusResults(call, id::DeleteMonitoredItemsResponse, results);
}

QByteArray servicePublish(UaServiceCall& call) {
  UaSession& session = *call.session;
  // The pending request keeps the channel, request id and handle needed to answer it later; a
  // deadline of 0 means none.
  UaPendingPublish request{call.channel.id(), call.requestId, call.header.requestHandle, 0, {}};
  // E.g. a monotonic time of 10000 ms and a timeout hint of 5000 give a deadline of 15000.
  if (call.header.timeoutHintMs != 0) request.deadlineMs = call.at.monotonicMs + call.header.timeoutHintMs;
  const auto acknowledgements = call.reader.readArray(
      [](UaBinaryReader& in) {
        const std::uint32_t subscription = in.readUInt32();
        return std::pair{subscription, in.readUInt32()};
      },
      8);
  for (const auto& [subscriptionId, sequenceNumber] : acknowledgements) {
    const auto it = session.subscriptions.find(subscriptionId);
    request.acknowledgementResults.push_back(
        it == session.subscriptions.end() ? status::BadSubscriptionIdInvalid : it->second->acknowledge(sequenceNumber));
  }
  // A session whose subscriptions have all ended may still queue publish requests while
  // endedSubscriptions is not empty.
  if (session.subscriptions.empty() && session.endedSubscriptions.empty())
    throw ServiceError{status::BadNoSubscription};
  // At the limit, the oldest queued request is removed to make room.
  if (session.publishRequests.size() >= call.server.limits().maxPublishRequestsPerSession) {
    // The oldest request makes room, answered so.
    const UaPendingPublish oldest = session.publishRequests.front();
    session.publishRequests.pop_front();
    // The removed request is answered with a fault only when it arrived on this same channel;
    // otherwise it is dropped without a reply.
    if (oldest.channelId == call.channel.id())
      call.channel.sendResponse(oldest.requestId,
                                serviceFault(oldest.requestHandle, status::BadTooManyPublishRequests, call.now()));
  }
  session.publishRequests.push_back(std::move(request));
  // The empty return means no direct reply; any answer to this request is sent by
  // sendPublishResponses.
  call.server.sendPublishResponses(session);
  return {};
}

QByteArray serviceRepublish(UaServiceCall& call) {
  // An unknown id gets BadSubscriptionIdInvalid before the BadMessageNotAvailable below.
  subscriptionOf(call, call.reader.readUInt32());
  // Sent messages are not kept: every one is gone once sent.
  throw ServiceError{status::BadMessageNotAvailable};
}

}  // namespace kvel::ua
