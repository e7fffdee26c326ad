#include "archive/DecimalForm.h"

#include "config/Limits.h"

#include <charconv>
#include <cmath>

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

// The value rounded to 17 digits is within half a unit of the 17th digit of the true value, a
// 200th of a unit of the 15th. Digits 16 and 17 read k/100 of that unit: when they are not "50",
// the true fraction lies on the same side of one half as k/100 does (k <= 49 leaves it at most
// 0.495, k >= 51 at least 0.505), so both round the same way. A 17-digit rounding that carried
// into the 15 digits, or up to the next power of ten, ends in "00" and is what the true value
// rounds to as well. Only "50" leaves the half undecided: then every digit counts.
void roundOnSeventeenDigits(double value, DecimalForm& form) {
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16).ptr;
  const char* rest = readScientific(text, end, form);
  if (rest[0] == '5' && rest[1] == '0') return roundOnEveryDigit(value, form);
  finish(form, rest[0] >= '5');
}

DecimalForm formOf(float value, void (*round)(double, DecimalForm&)) {
  DecimalForm form;
  if (!std::isfinite(value)) value = NoValue;
  if (value != 0.0f) round(static_cast<double>(value), form);
  return form;
}

}  // namespace

DecimalForm decimalForm(float value) { return formOf(value, roundOnSeventeenDigits); }

DecimalForm exactDecimalForm(float value) { return formOf(value, roundOnEveryDigit); }

}  // namespace kvel
