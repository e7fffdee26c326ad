#pragma once

namespace kvel {

inline constexpr int kSignificantDigits = 15;

// value = ±0.d1d2...dcount x 10^exponent: the float widened exactly to double and rounded to
// 15 significant digits, half away from zero. A value that is not finite stands as NoValue.
struct DecimalForm {
  bool negative = false;
  char digits[kSignificantDigits] = {};
  int count = 0;  // 0 for zero
  int exponent = 0;

  bool scientific() const { return count > 0 && (exponent < -3 || exponent > 15); }
  bool operator==(const DecimalForm&) const = default;
};

DecimalForm decimalForm(float value);
// The same rounded on the value's decimal text: slower, and what decimalForm must equal.
DecimalForm exactDecimalForm(float value);

}  // namespace kvel
