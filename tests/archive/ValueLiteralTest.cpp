/*
 * Checks how a float becomes the numeric literal written into SQL text. The literal has at most
 * fifteen significant digits, in fixed or scientific form, and always uses a full stop. NoValue,
 * both infinities and NaN all give the same literal, 9999999. The same table is run once under the
 * default locale and once under a locale whose decimal separator is a comma, so the formatting is
 * shown not to follow the C library's locale or Qt's default locale.
 */
#include "archive/ValueLiteral.h"

#include "config/Limits.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>

namespace kvel {
namespace {

struct LiteralCase {
  float value;
  const char* literal;
};

const LiteralCase kLiterals[] = {
    {25.5f, "25.5"},
    {NoValue, "9999999"},
    {0.1f, "0.100000001490116"},
    {0.0001f, "9.99999974737875E-5"},
    {1e20f, "1.00000002004088E20"},
    {0.0f, "0"},
    {-0.0f, "0"},
    {-25.5f, "-25.5"},
    {-0.1f, "-0.100000001490116"},
    {-1e20f, "-1.00000002004088E20"},
    {1.0f, "1"},
    {100.0f, "100"},
    {12.099853515625f, "12.099853515625"},
    {0.001f, "0.00100000004749745"},     // exponent -2: still fixed
    {0.000123f, "0.00012300000526011"},  // exponent -3: the last fixed one
    {1e14f, "100000000376832"},          // 15 digits before the point
    {1e15f, "999999986991104"},          // rounds below 10^15: still fixed
    {1e16f, "1.00000002725642E16"},
    {2.384185791015625e-7f, "2.38418579101563E-7"},  // exactly half: away from zero
    {9.99999999e-1f, "1"},                           // the float nearest is 1
    {0.99999994f, "0.999999940395355"},
    {std::numeric_limits<float>::max(), "3.40282346638529E38"},
    {std::numeric_limits<float>::denorm_min(), "1.40129846432482E-45"},
    {std::numeric_limits<float>::infinity(), "9999999"},
    {-std::numeric_limits<float>::infinity(), "9999999"},
    {std::numeric_limits<float>::quiet_NaN(), "9999999"},
};

// Shared by the plain test and the comma-locale test, so that both of them check the same table.
void expectLiteralTable() {
  for (const LiteralCase& c : kLiterals) {
    EXPECT_EQ(valueLiteral(c.value), QString::fromLatin1(c.literal)) << "value " << c.value;
  }
}

TEST(ValueLiteral, FifteenDigitsFixedOrScientificAlwaysAFullStop) { expectLiteralTable(); }

// The double handed back is the one the literal text parses to. For 0.1f that is
// 0.100000001490116, not the float's exact value 0.100000001490116119384765625.
TEST(ValueLiteral, BoundValueIsTheDoubleTheLiteralReadsAs) {
  EXPECT_EQ(literalValue(0.1f), 0.100000001490116);
  EXPECT_EQ(literalValue(1e20f), 1.00000002004088e20);
  EXPECT_EQ(literalValue(std::numeric_limits<float>::quiet_NaN()), 9999999.0);
}

// A locale whose decimal separator is a comma, as the operators' own. Built on the fly when
// the machine lacks it.
class CommaLocale : public ::testing::Test {
 protected:
  // Tries the installed locale first. Otherwise it compiles one into the temporary folder and
  // points LOCPATH at that folder before calling setlocale again. The test is skipped if neither
  // attempt succeeds.
  void SetUp() override {
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) {
      const QString folder = m_folder.path();
      QProcess localedef;
      localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
                                                    QStringLiteral("UTF-8"), folder + QStringLiteral("/ru_RU.UTF-8")});
      localedef.waitForFinished(120000);
      ::setenv("LOCPATH", QFile::encodeName(folder).constData(), 1);
      if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) GTEST_SKIP() << "no Russian locale can be built here";
    }
    // Confirms the premise of the test: without a comma as the separator, the table would prove
    // nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // Qt's default locale is switched as well, so formatting done through either C or Qt would
    // show a comma if the literal code used it.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  }
  // Puts back the C locale, clears LOCPATH and restores Qt's default locale, so later tests in the
  // same process format as before.
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    QLocale::setDefault(QLocale::c());
  }

  // The folder the locale is compiled into, kept as a member so it lasts as long as the test.
  test::TempFolder m_folder;
};

TEST_F(CommaLocale, LiteralsStillUseAFullStop) { expectLiteralTable(); }

}  // namespace
}  // namespace kvel
