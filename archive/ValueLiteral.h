#pragma once

#include <QString>

namespace kvel {

// The value as SQL writes it: the float widened exactly, rounded to 15 significant digits
// (half away from zero), fixed notation for decimal exponents -3..15, scientific otherwise,
// always a full stop. A value that is not finite has no literal and is written as NoValue.
QString valueLiteral(float value);

// The double the database stores for valueLiteral(value), so that a bound parameter gives
// the same row as the statement text.
double literalValue(float value);

}  // namespace kvel
