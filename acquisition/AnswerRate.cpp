/*
 * Counts requests sent and answers accepted in a ring of 60 one-second buckets, where each slot is
 * reused for whichever second maps to it. The share answered is summed over the window that ends
 * at the current second.
 */
#include "acquisition/AnswerRate.h"

#include <algorithm>

namespace kvel {
namespace {

// Rounds toward negative infinity, so -1 ms falls in second -1: (-1 - 999) / 1000 = -1.
std::int64_t secondOf(std::int64_t ms) { return ms >= 0 ? ms / 1000 : (ms - 999) / 1000; }

}  // namespace

AnswerRate::Bucket& AnswerRate::bucketAt(std::int64_t nowMs) {
  const std::int64_t second = secondOf(nowMs);
  // The double modulo keeps negative seconds in 0..59: second -1 gives ((-1 % 60) + 60) % 60 = 59.
  const auto slot = static_cast<std::size_t>(((second % kSeconds) + kSeconds) % kSeconds);
  Bucket& bucket = m_buckets[slot];
  if (bucket.second != second) bucket = Bucket{second, 0, 0};
  return bucket;
}

std::optional<double> AnswerRate::percent(std::int64_t nowMs) const {
  const std::int64_t now = secondOf(nowMs);
  std::uint64_t sent = 0;
  std::uint64_t answered = 0;
  for (const Bucket& bucket : m_buckets) {
    if (bucket.second <= now - kSeconds || bucket.second > now) continue;
    sent += bucket.sent;
    answered += bucket.answered;
  }
  if (sent == 0) return std::nullopt;
  return std::min(100.0, 100.0 * static_cast<double>(answered) / static_cast<double>(sent));
}

}  // namespace kvel
