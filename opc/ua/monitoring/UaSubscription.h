#pragma once

#include "opc/ua/monitoring/UaMonitoredItem.h"

#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace kvel::ua {

struct UaSubscriptionSettings {
  double publishingIntervalMs = 1000;
  std::uint32_t lifetimeCount = 60;
  std::uint32_t maxKeepAliveCount = 10;
  std::uint32_t maxNotificationsPerPublish = 0;  // 0: the server's own limit
  bool publishingEnabled = true;

  // Within the server's bounds: the interval 50 ms .. 1 h, keep-alive 1 .. 10000, the
  // lifetime at least three keep-alives.
  UaSubscriptionSettings revised() const;
};

// A NotificationMessage ready to go: its sequence number, time and encoded notifications.
struct UaNotificationMessage {
  std::uint32_t sequenceNumber = 0;
  DateTime publishTime;
  std::vector<ExtensionObject> notifications;  // empty: a keep-alive
  bool moreNotifications = false;
};

// One subscription of a session: its monitored items and its publishing cycle, driven by
// the session's ticks. Sequence numbers sent and not acknowledged are remembered, bounded.
class UaSubscription {
 public:
  static constexpr std::uint32_t kMaxNotificationsPerMessage = 1000;
  static constexpr std::size_t kMaxUnacknowledged = 32;

  UaSubscription(std::uint32_t id, const UaSubscriptionSettings& settings, std::int64_t nowMs);

  std::uint32_t id() const { return m_id; }
  const UaSubscriptionSettings& settings() const { return m_settings; }
  void setSettings(const UaSubscriptionSettings& settings);
  void setPublishingEnabled(bool enabled) { m_settings.publishingEnabled = enabled; }

  std::map<std::uint32_t, UaMonitoredItem>& monitoredItems() { return m_items; }
  UaMonitoredItem& addMonitoredItem(UaMonitoredItem item);
  bool removeMonitoredItem(std::uint32_t id);
  std::uint32_t nextMonitoredItemId() { return ++m_lastMonitoredItemId; }

  // Offers an item's new value to the monitored items of that item.
  void offerItemValue(ItemHandle item, const DataValue& value);
  // Samples the attributes that are not item values and are due.
  void sample(std::int64_t nowMs, const std::function<DataValue(const UaMonitoredItem&)>& read);

  enum class Due { Nothing, Publish, Expired };
  // One step of the publishing cycle; Publish means a message should take the next request.
  Due poll(std::int64_t nowMs, bool requestAvailable);
  // The notifications waiting, or a keep-alive when none are (or publishing is off).
  UaNotificationMessage takeMessage(DateTime now);
  // The last message of a subscription that ends by itself: its status, such as Bad_Timeout.
  UaNotificationMessage takeStatusChange(std::uint32_t statusCode, DateTime now);
  // Sends what is waiting with the next request, not at the end of the cycle.
  void publishEarly();
  std::uint32_t acknowledge(std::uint32_t sequenceNumber);

 private:
  bool hasNotifications() const;
  std::uint32_t useSequenceNumber();

  std::uint32_t m_id = 0;
  UaSubscriptionSettings m_settings;
  std::map<std::uint32_t, UaMonitoredItem> m_items;
  std::unordered_multimap<ItemHandle, std::uint32_t> m_itemsByHandle;
  std::uint32_t m_lastMonitoredItemId = 0;
  std::int64_t m_nextCycleMs = 0;
  std::uint32_t m_keepAliveCycles = 0;
  std::uint32_t m_cyclesWithoutRequest = 0;
  bool m_wantsToPublish = false;
  std::uint32_t m_nextSequenceNumber = 1;
  std::set<std::uint32_t> m_unacknowledged;
};

}  // namespace kvel::ua
