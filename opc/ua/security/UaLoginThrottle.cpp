/*
 * Books when each login answer may go. A per-address record puts answers in a queue and lengthens
 * their delay with the address's refusals. A per-name record adds a delay that follows the name
 * across addresses. answerAt reads both records through recordOf, which keeps each map bounded and
 * clears a record's count after a quiet spell; isSaturated reads only the address booking that
 * answerAt left.
 */
#include "opc/ua/security/UaLoginThrottle.h"

#include <algorithm>

namespace kvel::ua {

namespace {
// Names are the peer's choice: past this many records the quiet ones go, then the oldest.
constexpr std::size_t kMaxRecords = 4096;
// How far ahead an address's answers may be booked before its logins are refused unread.
constexpr int kBookedDelays = 2;
}  // namespace

std::int64_t UaLoginThrottle::delayAfter(int refusals) const {
  std::int64_t delay = m_delays.firstMs;
  // Doubling stops at the longest delay, so a large count cannot overflow; with the defaults, 1
  // refusal gives 1000 ms, 3 give 4000 ms, and 6 give 32000 capped to 30000.
  for (int i = 1; i < refusals && delay < m_delays.longestMs; ++i) delay *= 2;
  return std::min(delay, m_delays.longestMs);
}

UaLoginThrottle::Record& UaLoginThrottle::recordOf(std::map<QString, Record>& records, const QString& key,
                                                   std::int64_t nowMs) {
  const auto quiet = [this, nowMs](const Record& r) {
    return nowMs - r.lastRefusalMs > m_delays.forgetAfterMs && r.nextAnswerMs <= nowMs;
  };
  // Eviction runs only when a new key would pass the limit: quiet records go first, then the one
  // refused longest ago.
  if (records.size() >= kMaxRecords && !records.contains(key)) {
    std::erase_if(records, [&quiet](const auto& entry) { return quiet(entry.second); });
    if (records.size() >= kMaxRecords) {
      const auto oldest = std::min_element(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.second.lastRefusalMs < b.second.lastRefusalMs;
      });
      records.erase(oldest);
    }
  }
  Record& record = records[key];
  // An existing record that has gone quiet starts counting again from zero.
  if (quiet(record)) record.refusals = 0;
  return record;
}

std::int64_t UaLoginThrottle::answerAt(const QString& peer, const QString& name, bool accepted, std::int64_t nowMs) {
  Record& address = recordOf(m_peers, peer, nowMs);
  const std::int64_t turn = std::max(nowMs, address.nextAnswerMs);
  if (accepted) return turn;
  Record& user = recordOf(m_names, name, nowMs);
  ++address.refusals;
  ++user.refusals;
  address.lastRefusalMs = user.lastRefusalMs = nowMs;
  // The address waits behind its own queue while the name counts from now, and the later of the
  // two wins.
  const std::int64_t at = std::max(turn + delayAfter(address.refusals), nowMs + delayAfter(user.refusals));
  address.nextAnswerMs = at;
  return at;
}

bool UaLoginThrottle::isSaturated(const QString& peer, std::int64_t nowMs) const {
  const auto it = m_peers.find(peer);
  return it != m_peers.end() && it->second.nextAnswerMs - nowMs > kBookedDelays * m_delays.longestMs;
}

}  // namespace kvel::ua
