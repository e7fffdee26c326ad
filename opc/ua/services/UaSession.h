#pragma once

#include "opc/OpcClientSession.h"
#include "opc/ua/address/UaAddressSpace.h"
#include "opc/ua/history/UaHistoryRead.h"
#include "opc/ua/monitoring/UaSubscription.h"

#include <deque>
#include <map>
#include <memory>

namespace kvel::ua {

// A Publish request waiting for something to answer.
struct UaPendingPublish {
  std::uint32_t channelId = 0;
  std::uint32_t requestId = 0;
  std::uint32_t requestHandle = 0;
  std::int64_t deadlineMs = 0;  // 0: none
  std::vector<std::uint32_t> acknowledgementResults;
};

// A subscription that ended by itself, until a Publish request carries its last message.
struct UaEndedSubscription {
  std::uint32_t subscriptionId = 0;
  UaNotificationMessage message;
};

// References a Browse could not return at once, for BrowseNext.
struct UaBrowseContinuation {
  std::vector<UaReference> remaining;
  std::uint32_t resultMask = 0;
  std::uint32_t maxReferences = 0;
};

// A client's session: its toolkit attachment lives exactly as long as it does.
struct UaSession {
  NodeId sessionId;
  NodeId authenticationToken;
  std::uint32_t channelId = 0;
  QString peer;  // the address of the channel it was created or last activated on
  bool activated = false;
  QString userName;     // empty: anonymous
  QByteArray userHash;  // the users file's line for userName when it was activated
  std::int64_t createdMs = 0;
  QByteArray serverNonce;  // the last one given, which the next activation signs
  double timeoutMs = 0;
  std::int64_t lastUsedMs = 0;
  std::unique_ptr<OpcClientSession> toolkit;
  std::map<std::uint32_t, std::unique_ptr<UaSubscription>> subscriptions;
  std::deque<UaPendingPublish> publishRequests;
  std::deque<UaEndedSubscription> endedSubscriptions;
  std::map<QByteArray, UaBrowseContinuation> continuations;
  std::uint32_t nextContinuation = 0;
  std::map<QByteArray, UaHistoryCursor> historyContinuations;

  std::size_t monitoredItemCount() const {
    std::size_t n = 0;
    for (const auto& [id, subscription] : subscriptions) n += subscription->monitoredItems().size();
    return n;
  }
};

}  // namespace kvel::ua
