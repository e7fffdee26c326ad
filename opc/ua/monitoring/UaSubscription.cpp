/*
 * Keeps one subscription's publishing cycle and its monitored items. Values reach the items
 * through offerItemValue, which finds them by item handle, or through sample. poll is called each
 * tick; it counts cycles and decides when a message or keep-alive is due and when the subscription
 * expires. takeMessage then drains the Reporting queues into one DataChangeNotification. Each sent
 * message takes a sequence number, which is remembered until it is acknowledged or until 32 others
 * crowd it out.
 */
#include "opc/ua/monitoring/UaSubscription.h"

#include "opc/ua/encoding/UaBinaryWriter.h"
#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"

#include <algorithm>
#include <cmath>

namespace kvel::ua {

// A non-finite interval becomes 1000 ms and a keep-alive count of 0 becomes 10. The lifetime is
// raised to three keep-alives: keep-alive 20 with lifetime 30 gives lifetime 60.
UaSubscriptionSettings UaSubscriptionSettings::revised() const {
  UaSubscriptionSettings out = *this;
  out.publishingIntervalMs =
      std::isfinite(publishingIntervalMs) ? std::clamp(publishingIntervalMs, 50.0, 3600000.0) : 1000.0;
  out.maxKeepAliveCount = std::clamp<std::uint32_t>(maxKeepAliveCount == 0 ? 10 : maxKeepAliveCount, 1, 10000);
  out.lifetimeCount = std::clamp<std::uint32_t>(lifetimeCount, 3 * out.maxKeepAliveCount, 300000);
  return out;
}

UaSubscription::UaSubscription(std::uint32_t id, const UaSubscriptionSettings& settings, std::int64_t nowMs)
    : m_id(id), m_settings(settings.revised()) {
  // The first cycle ends one interval after creation.
  m_nextCycleMs = nowMs + static_cast<std::int64_t>(m_settings.publishingIntervalMs);
  // The first cycle sends a keep-alive if it has nothing else, to show the subscription lives.
  m_keepAliveCycles = m_settings.maxKeepAliveCount - 1;
}

void UaSubscription::setSettings(const UaSubscriptionSettings& settings) {
  // Only the bounded values change here; publishingEnabled keeps its value and changes only
  // through setPublishingEnabled.
  const bool enabled = m_settings.publishingEnabled;
  m_settings = settings.revised();
  m_settings.publishingEnabled = enabled;
}

UaMonitoredItem& UaSubscription::addMonitoredItem(UaMonitoredItem item) {
  const std::uint32_t id = item.id;
  // Only item values are indexed by handle; sampled attributes have handle 0.
  if (item.item != 0) m_itemsByHandle.emplace(item.item, id);
  // The reference points into a std::map, whose nodes do not move, so it stays valid until the
  // item is removed.
  return m_items.insert_or_assign(id, std::move(item)).first->second;
}

bool UaSubscription::removeMonitoredItem(std::uint32_t id) {
  const auto it = m_items.find(id);
  if (it == m_items.end()) return false;
  // Several monitored items may share one handle, so only the entry with this id is erased.
  auto [first, last] = m_itemsByHandle.equal_range(it->second.item);
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == id) {
      m_itemsByHandle.erase(entry);
      break;
    }
  }
  m_items.erase(it);
  return true;
}

void UaSubscription::offerItemValue(ItemHandle item, const DataValue& value) {
  auto [first, last] = m_itemsByHandle.equal_range(item);
  // Every index entry names an existing item, because removal erases both together.
  for (auto entry = first; entry != last; ++entry) m_items.at(entry->second).offer(value);
}

void UaSubscription::sample(std::int64_t nowMs, const std::function<DataValue(const UaMonitoredItem&)>& read) {
  for (auto& [id, item] : m_items) {
    if (item.item != 0 || item.mode == MonitoringMode::Disabled || nowMs < item.nextSampleMs) continue;
    // The next sample is timed from now, not from when it was due: with a 1000 ms interval, a
    // sample taken at 1030 makes the next one due at 2030.
    item.nextSampleMs = nowMs + static_cast<std::int64_t>(item.samplingIntervalMs);
    item.offer(read(item));
  }
}

bool UaSubscription::hasNotifications() const {
  return std::any_of(m_items.begin(), m_items.end(), [](const auto& entry) {
    return entry.second.mode == MonitoringMode::Reporting && !entry.second.queue.empty();
  });
}

UaSubscription::Due UaSubscription::poll(std::int64_t nowMs, bool requestAvailable) {
  if (nowMs >= m_nextCycleMs) {
    const auto interval = static_cast<std::int64_t>(m_settings.publishingIntervalMs);
    // Missed cycles are not replayed: with interval 100, next cycle 1000 and now 1350, the next
    // cycle becomes max(1100, 1351) = 1351.
    m_nextCycleMs = std::max(m_nextCycleMs + interval, nowMs + 1);
    // Counts consecutive cycles with no request waiting; with a lifetime of 60, the 60th such
    // cycle expires the subscription.
    m_cyclesWithoutRequest = requestAvailable ? 0 : m_cyclesWithoutRequest + 1;
    if (m_cyclesWithoutRequest >= m_settings.lifetimeCount) return Due::Expired;
    if (m_settings.publishingEnabled && hasNotifications())
      m_wantsToPublish = true;
    else if (++m_keepAliveCycles >= m_settings.maxKeepAliveCount)
      m_wantsToPublish = true;
  }
  // A due message waits for a request, and m_wantsToPublish stays set until one comes.
  if (!m_wantsToPublish || !requestAvailable) return Due::Nothing;
  m_wantsToPublish = false;
  // Any publish, data or keep-alive, restarts the keep-alive count.
  m_keepAliveCycles = 0;
  return Due::Publish;
}

void UaSubscription::publishEarly() {
  if (m_settings.publishingEnabled && hasNotifications()) m_wantsToPublish = true;
}

UaNotificationMessage UaSubscription::takeMessage(DateTime now) {
  UaNotificationMessage message;
  message.publishTime = now;
  if (!m_settings.publishingEnabled || !hasNotifications()) {
    // A keep-alive shows the number the next message will carry, without using it.
    message.sequenceNumber = m_nextSequenceNumber;
    return message;
  }
  std::uint32_t limit = kMaxNotificationsPerMessage;
  // A client limit only lowers the server's: 200 gives 200, while 5000 stays 1000.
  if (m_settings.maxNotificationsPerPublish != 0) limit = std::min(limit, m_settings.maxNotificationsPerPublish);
  std::uint32_t count = 0;
  UaBinaryWriter entries;
  for (auto& [id, item] : m_items) {
    if (item.mode != MonitoringMode::Reporting) continue;
    // The limit counts across all items, so items later in id order may wait for the next message.
    while (!item.queue.empty() && count < limit) {
      entries.writeUInt32(item.clientHandle);
      entries.writeDataValue(withTimestamps(item.queue.front(), item.timestamps));
      item.queue.pop_front();
      ++count;
    }
  }
  message.moreNotifications = hasNotifications();
  // Leftover notifications keep the wish to publish, so the next request takes them without
  // waiting for the cycle.
  m_wantsToPublish = message.moreNotifications;
  UaBinaryWriter body;
  body.writeInt32(static_cast<std::int32_t>(count));
  body.writeRaw(entries.data());
  body.writeEmptyArray();  // diagnostic infos
  message.notifications.push_back(ExtensionObject{NodeId::numericId(id::DataChangeNotification), 1, body.take()});
  message.sequenceNumber = useSequenceNumber();
  return message;
}

UaNotificationMessage UaSubscription::takeStatusChange(std::uint32_t statusCode, DateTime now) {
  UaBinaryWriter body;
  body.writeStatusCode(statusCode);
  body.writeByte(0);  // an empty diagnostic info
  UaNotificationMessage message;
  message.publishTime = now;
  message.notifications.push_back(ExtensionObject{NodeId::numericId(id::StatusChangeNotification), 1, body.take()});
  message.sequenceNumber = useSequenceNumber();
  return message;
}

std::uint32_t UaSubscription::useSequenceNumber() {
  const std::uint32_t used = m_nextSequenceNumber;
  // Wraps from 0xFFFFFFFF to 1, so 0 is never used.
  m_nextSequenceNumber = m_nextSequenceNumber == 0xFFFFFFFFu ? 1 : m_nextSequenceNumber + 1;
  // At 32 remembered numbers, the smallest is forgotten to make room.
  if (m_unacknowledged.size() >= kMaxUnacknowledged) m_unacknowledged.erase(m_unacknowledged.begin());
  m_unacknowledged.insert(used);
  return used;
}

std::uint32_t UaSubscription::acknowledge(std::uint32_t sequenceNumber) {
  // Each number can be acknowledged once; a repeat, or a number already forgotten, gets
  // BadSequenceNumberUnknown.
  return m_unacknowledged.erase(sequenceNumber) != 0 ? status::Good : status::BadSequenceNumberUnknown;
}

}  // namespace kvel::ua
