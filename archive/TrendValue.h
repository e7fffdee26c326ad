#pragma once

#include <optional>

namespace kvel {

// The value a chart draws for an archived V: cut toward zero to four decimals in single
// precision (25.56789 → 25.5678, -1.23456 → -1.2345). Magnitudes whose count of
// ten-thousandths does not fit 32 bits are cut in 64 bits rather than clipped. None for the
// no-value marker and for values that are not finite numbers.
std::optional<float> displayedValue(double archived);

}  // namespace kvel
