#include "archive/DecimalForm.h"

#include "config/Limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace kvel {
namespace {

// Reads the sign, the first 15 digits and the exponent of `text`, the value in scientific
// notation with more than 15 digits; returns where the 16th digit is.
const char* readScientific(const char* text, const char* end, DecimalForm& form) {
  const char* p = text;
  if (*p == '-') {
    form.negative = true;
    ++p;
  }
  form.digits[0] = *p;
  p += 2;  // the digit and the point
  for (int i = 1; i < kSignificantDigits; ++i) form.digits[i] = *p++;
  const char* rest = p;
  while (*p != 'e') ++p;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, form.exponent);
  ++form.exponent;
  return rest;
}

void finish(DecimalForm& form, bool roundUp) {
  if (roundUp) {
    int i = kSignificantDigits - 1;
    while (i >= 0 && form.digits[i] == '9') form.digits[i--] = '0';
    if (i >= 0) {
      ++form.digits[i];
    } else {
      form.digits[0] = '1';
      ++form.exponent;
    }
  }
  form.count = kSignificantDigits;
  while (form.count > 1 && form.digits[form.count - 1] == '0') --form.count;
}

// Rounds on the value's every digit: every float widened to double has a finite decimal
// expansion of at most 112 significant digits, so this text is exact.
void roundOnEveryDigit(double value, DecimalForm& form) {
  char exact[160];
  const char* end = std::to_chars(exact, exact + sizeof exact, value, std::chars_format::scientific, 120).ptr;
  finish(form, *readScientific(exact, end, form) >= '5');
}

using Wide = unsigned __int128;

template <std::size_t N>
constexpr std::array<Wide, N> powersOf(unsigned base) {
  std::array<Wide, N> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < N; ++i) powers[i] = powers[i - 1] * base;
  return powers;
}

// A float is m x 2^e with m below 2^24. For e from -44, |value| x 10^-e = m x 5^-e is an integer
// below 2^128 whose digits are the value's every digit, so integer arithmetic rounds it exactly.
constexpr int kLowestIntegerExponent = -44;
constexpr auto kPowersOfFive = powersOf<1 - kLowestIntegerExponent>(5);
constexpr auto kPowersOfTen = powersOf<39>(10);  // up to 10^38, 2^128 being about 3.4 x 10^38

// `digits` x 10^-scale, exactly.
void roundInteger(Wide digits, int scale, DecimalForm& form) {
  int count = 1;
  while (count < static_cast<int>(kPowersOfTen.size()) && digits >= kPowersOfTen[static_cast<std::size_t>(count)])
    ++count;
  const int dropped = std::max(0, count - kSignificantDigits);
  const Wide divisor = kPowersOfTen[static_cast<std::size_t>(dropped)];
  const Wide kept = digits / divisor;
  const Wide rest = digits - kept * divisor;
  char text[kSignificantDigits];
  const char* end = std::to_chars(text, text + sizeof text, static_cast<std::uint64_t>(kept)).ptr;
  std::fill(std::copy(static_cast<const char*>(text), end, form.digits), std::end(form.digits), '0');
  form.exponent = count - scale;
  finish(form, rest >= divisor - rest);  // half away from zero
}

void roundOnBinaryDigits(float value, DecimalForm& form) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased = bits >> 23 & 0xffu;
  const std::uint32_t fraction = bits & 0x7fffffu;
  const Wide mantissa = biased == 0 ? fraction : fraction | 0x800000u;
  const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  if (exponent < kLowestIntegerExponent) return roundOnEveryDigit(static_cast<double>(value), form);
  form.negative = bits >> 31 != 0;
  if (exponent >= 0) return roundInteger(mantissa << exponent, 0, form);
  roundInteger(mantissa * kPowersOfFive[static_cast<std::size_t>(-exponent)], -exponent, form);
}

template <typename Round>
DecimalForm formOf(float value, Round round) {
  DecimalForm form;
  if (!std::isfinite(value)) value = NoValue;
  if (value != 0.0f) round(value, form);
  return form;
}

}  // namespace

DecimalForm decimalForm(float value) { return formOf(value, roundOnBinaryDigits); }

DecimalForm exactDecimalForm(float value) {
  return formOf(value, [](float exact, DecimalForm& form) { roundOnEveryDigit(static_cast<double>(exact), form); });
}

}  // namespace kvel
