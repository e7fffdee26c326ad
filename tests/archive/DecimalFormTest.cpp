#include "archive/DecimalForm.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace kvel {
namespace {

class FormComparison {
 public:
  void check(float value) {
    ++m_compared;
    char text[32];
    const char* end =
        std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::scientific, 16).ptr;
    const char* rest = text + (value < 0 ? 17 : 16);
    if (rest[0] == '5' && rest[1] == '0') ++m_nearTies;
    if (decimalForm(value) == exactDecimalForm(value)) return;
    if (++m_differences <= 10)
      ADD_FAILURE() << "value " << std::hexfloat << value << " = "
                    << std::string(text, static_cast<std::size_t>(end - text));
  }
  void checkBothSigns(float value) {
    check(value);
    check(-value);
  }
  int compared() const { return m_compared; }
  int nearTies() const { return m_nearTies; }
  int differences() const { return m_differences; }

 private:
  int m_compared = 0;
  int m_nearTies = 0;  // within a 200th of the 15th digit's unit of a tie: digits 16 and 17 read 50
  int m_differences = 0;
};

// The rounding in integers, from the float's own bits, against the rounding of its decimal text:
// a difference would store another double than the literal names.
TEST(DecimalForm, IntegerRoundingAgreesWithTheDecimalText) {
  FormComparison forms;
  std::mt19937 random(20261214);
  // Every binary exponent, denormals and those too small for integers included, with random
  // mantissas and both ends of the range.
  const auto floatOf = [](std::uint32_t exponent, std::uint32_t mantissa) {
    return std::bit_cast<float>(exponent << 23 | (mantissa & 0x7fffffu));
  };
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
    forms.checkBothSigns(floatOf(exponent, 0));
    forms.checkBothSigns(floatOf(exponent, 0x7fffffu));
    for (int i = 0; i < 3000; ++i) forms.checkBothSigns(floatOf(exponent, static_cast<std::uint32_t>(random())));
  }
  // The floats around each power of ten, where the 15 digits carry into a new one.
  for (int power = -45; power <= 38; ++power) {
    float near = static_cast<float>(std::pow(10.0, power));
    for (int i = 0; i < 200; ++i) near = std::nextafter(near, 0.0f);
    for (int i = 0; i < 400; ++i, near = std::nextafter(near, std::numeric_limits<float>::infinity()))
      forms.checkBothSigns(near);
  }
  // Values whose 16 digits end in 5, a tie at the 15th digit, and the floats nearest them.
  std::uniform_int_distribution<std::int64_t> sixteenDigits(1000000000000000, 9999999999999999);
  std::uniform_int_distribution<int> decade(-45, 38);
  for (int i = 0; i < 100000; ++i) {
    const std::string tie =
        std::to_string(sixteenDigits(random) / 10 * 10 + 5) + "e" + std::to_string(decade(random) - 15);
    float nearest = 0.0f;
    std::from_chars(tie.data(), tie.data() + tie.size(), nearest);
    forms.checkBothSigns(nearest);
    forms.checkBothSigns(std::nextafter(nearest, 0.0f));
    forms.checkBothSigns(std::nextafter(nearest, std::numeric_limits<float>::infinity()));
  }
  EXPECT_EQ(forms.differences(), 0) << "of " << forms.compared();
  // Values a hair from a tie, rare among random floats, were reached often enough to count.
  EXPECT_GT(forms.nearTies(), 1000) << "of " << forms.compared();
}

}  // namespace
}  // namespace kvel
