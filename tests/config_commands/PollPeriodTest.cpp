/*
 * Checks readPeriod and the period-formatting helpers against the locale's decimal separator.
 * CommaLocale switches to a comma only for the scope it lives in.
 */
#include "config/PollPeriod.h"
#include "tests/config_commands/PlantFixture.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>

namespace kvel::test {
namespace {

TEST(PollPeriodTest, ReadsOnlyPeriodsThatMakeAPollInterval) {
  const CommaLocale comma;
  struct Case {
    const char* text;
    std::optional<float> seconds;
  };
  // Accepted periods run from 0.001 to 2147483 seconds. Just outside that range, 0,0009 and
  // 2147484 are refused, and so are zero, negatives, nan, inf, empty text, a bare comma and a dot
  // under the comma locale.
  const Case cases[] = {
      {"4,2", 4.2f},         {"4,200", 4.2f},           {",5", 0.5f},
      {"0,001", 0.001f},     {"2147483", 2147483.0f},   {"0,0009", std::nullopt},
      {"0", std::nullopt},   {"2147484", std::nullopt}, {"", std::nullopt},
      {",", std::nullopt},   {"4.2", std::nullopt},     {"-1", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt},     {"1e300", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readPeriod(QString::fromUtf8(c.text)), c.seconds) << c.text;
}

TEST(PollPeriodTest, WrittenWithTheLocaleSeparatorAndNoGrouping) {
  {
    const CommaLocale comma;
    EXPECT_EQ(proposedPeriodText(), QStringLiteral("4,2"));
    EXPECT_EQ(periodText(4.2f), QStringLiteral("4,200"));
    EXPECT_EQ(periodText(12345.5f), QStringLiteral("12345,500"));
    // Formatting and reading round-trip: 12345.5 written as "12345,500" reads back exactly.
    EXPECT_EQ(readPeriod(periodText(12345.5f)), 12345.5f);
  }
  // Once CommaLocale is destroyed the earlier default is back, so the dot returns and a comma is
  // refused.
  EXPECT_EQ(proposedPeriodText(), QStringLiteral("4.2"));
  EXPECT_EQ(readPeriod(QStringLiteral("4,2")), std::nullopt);
}

}  // namespace
}  // namespace kvel::test
