#pragma once

#include <cstdint>

namespace kvel::ua {

// One moment as both clocks tell it: the wall clock for stamps and certificate dates, the
// monotonic one for intervals and time-outs, which a step of the wall clock must not move.
struct UaInstant {
  std::int64_t wallMs = 0;
  std::int64_t monotonicMs = 0;
};

}  // namespace kvel::ua
