#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kvel {

// Share of the requests of the last minute that were answered, kept in one-second buckets.
class AnswerRate {
 public:
  void requestSent(std::int64_t nowMs) { bucketAt(nowMs).sent += 1; }
  void answerAccepted(std::int64_t nowMs) { bucketAt(nowMs).answered += 1; }
  // 0-100; empty while no request was sent in the last minute. An answer late enough to
  // land in the next minute never makes it more than 100.
  std::optional<double> percent(std::int64_t nowMs) const;
  void clear() { m_buckets = {}; }

 private:
  struct Bucket {
    std::int64_t second = -1;
    std::uint32_t sent = 0;
    std::uint32_t answered = 0;
  };
  static constexpr int kSeconds = 60;

  Bucket& bucketAt(std::int64_t nowMs);

  std::array<Bucket, kSeconds> m_buckets{};
};

}  // namespace kvel
