#include "archive/TrendValue.h"

#include <cmath>
#include <cstdint>

namespace kvel {

namespace {
constexpr double kNoValue = 9999999.0;
constexpr float kTwoTo31 = 2147483648.0f;
constexpr float kTwoTo63 = 9223372036854775808.0f;
}  // namespace

std::optional<float> displayedValue(double archived) {
  if (archived == kNoValue) return std::nullopt;
  const auto v = static_cast<float>(archived);
  if (!std::isfinite(v)) return std::nullopt;
  const float scaled = v * 10000.0f;
  if (std::fabs(scaled) < kTwoTo31) {
    const auto count = static_cast<std::int32_t>(scaled);
    return static_cast<float>(count * 0.0001);
  }
  // Floats this large are whole numbers, so cutting in 64 bits loses nothing that matters;
  // beyond 64 bits the value has no fraction left to cut.
  if (std::fabs(scaled) < kTwoTo63) {
    const auto count = static_cast<std::int64_t>(scaled);
    return static_cast<float>(static_cast<double>(count) * 0.0001);
  }
  return v;
}

}  // namespace kvel
