#include "archive/ValueLiteral.h"

#include "config/Limits.h"

#include <charconv>
#include <cmath>

namespace kvel {
namespace {

constexpr int kSignificantDigits = 15;

// Enough room for the literal of any float: sign, 18 fraction digits or an exponent.
struct LiteralBuffer {
  char text[40] = {};
  int length = 0;
  void put(char c) { text[length++] = c; }
};

LiteralBuffer formatLiteral(float value) {
  LiteralBuffer out;
  if (!std::isfinite(value)) value = NoValue;
  if (value == 0.0f) {
    out.put('0');
    return out;
  }
  // Every float widened to double has a finite decimal expansion of at most 112 significant
  // digits, so this text is exact and the rounding below is done on the true value.
  char exact[160];
  const auto result = std::to_chars(exact, exact + sizeof exact, static_cast<double>(value),
                                    std::chars_format::scientific, 120);
  const char* p = exact;
  if (*p == '-') {
    out.put('-');
    ++p;
  }
  char digits[kSignificantDigits + 1];
  digits[0] = *p;
  p += 2;  // the digit and the point
  for (int i = 1; i < kSignificantDigits; ++i) digits[i] = *p++;
  const bool roundUp = *p >= '5';
  while (*p != 'e') ++p;
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
  ++exponent;  // value = 0.d1d2... x 10^exponent

  if (roundUp) {
    int i = kSignificantDigits - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  int count = kSignificantDigits;
  while (count > 1 && digits[count - 1] == '0') --count;

  if (exponent >= -3 && exponent <= 15) {
    if (exponent <= 0) {
      out.put('0');
      out.put('.');
      for (int i = 0; i < -exponent; ++i) out.put('0');
      for (int i = 0; i < count; ++i) out.put(digits[i]);
    } else {
      for (int i = 0; i < exponent; ++i) out.put(i < count ? digits[i] : '0');
      if (count > exponent) {
        out.put('.');
        for (int i = exponent; i < count; ++i) out.put(digits[i]);
      }
    }
  } else {
    out.put(digits[0]);
    if (count > 1) {
      out.put('.');
      for (int i = 1; i < count; ++i) out.put(digits[i]);
    }
    out.put('E');
    const auto tail = std::to_chars(out.text + out.length, out.text + sizeof out.text, exponent - 1);
    out.length = static_cast<int>(tail.ptr - out.text);
  }
  return out;
}

}  // namespace

QString valueLiteral(float value) {
  const LiteralBuffer literal = formatLiteral(value);
  return QString::fromLatin1(literal.text, literal.length);
}

double literalValue(float value) {
  const LiteralBuffer literal = formatLiteral(value);
  double parsed = 0.0;
  std::from_chars(literal.text, literal.text + literal.length, parsed);
  return parsed;
}

}  // namespace kvel
