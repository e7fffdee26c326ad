#include "archive/ValueLiteral.h"

#include "archive/DecimalForm.h"

namespace kvel {
namespace {

// 10^scale as the database computes it when it reads a literal with an exponent: two table
// entries multiplied, which is not always the double nearest to 10^scale.
double databasePowerOfTen(int scale) {
  static constexpr double kUpper[] = {1e0, 1e32, 1e64, 1e96, 1e128, 1e160, 1e192, 1e224, 1e256, 1e288};
  static constexpr double kLower[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                      1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
                                      1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
  return kUpper[scale >> 5] * kLower[scale & 0x1f];
}

}  // namespace

QString valueLiteral(float value) {
  const DecimalForm form = decimalForm(value);
  if (form.count == 0) return QStringLiteral("0");
  QString text;
  if (form.negative) text += QLatin1Char('-');
  const auto digit = [&form](int i) { return QLatin1Char(i < form.count ? form.digits[i] : '0'); };
  if (form.scientific()) {
    text += digit(0);
    if (form.count > 1) text += QLatin1Char('.') + QLatin1String(form.digits + 1, form.count - 1);
    text += QLatin1Char('E') + QString::number(form.exponent - 1);
  } else if (form.exponent <= 0) {
    text += QLatin1String("0.") + QString(-form.exponent, QLatin1Char('0')) + QLatin1String(form.digits, form.count);
  } else {
    for (int i = 0; i < form.exponent; ++i) text += digit(i);
    if (form.count > form.exponent)
      text += QLatin1Char('.') + QLatin1String(form.digits + form.exponent, form.count - form.exponent);
  }
  return text;
}

double literalValue(float value) {
  const DecimalForm form = decimalForm(value);
  double mantissa = 0.0;  // the digits as an integer: exact, they are at most 15
  for (int i = 0; i < form.count; ++i) mantissa = mantissa * 10.0 + (form.digits[i] - '0');
  if (form.negative) mantissa = -mantissa;
  // The literal has count - exponent digits after its point, counting its exponent in. A
  // literal without an exponent has at most 18 of them, a power of ten the table holds exactly.
  const int scale = form.count - form.exponent;
  return scale > 0 ? mantissa / databasePowerOfTen(scale) : mantissa * databasePowerOfTen(-scale);
}

void literalValues(const std::vector<ArchiveRow>& rows, std::vector<double>& values) {
  values.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) values[i] = literalValue(rows[i].value);
}

}  // namespace kvel
