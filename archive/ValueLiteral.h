#pragma once

#include "archive/ArchiveBatch.h"

#include <QString>

#include <vector>

namespace kvel {

// The value as SQL writes it: the float widened exactly, rounded to 15 significant digits
// (half away from zero), fixed notation for decimal exponents -3..15, scientific otherwise,
// always a full stop. A value that is not finite has no literal and is written as NoValue.
QString valueLiteral(float value);

// The double the database stores for valueLiteral(value), so that a bound parameter gives
// the same row as the statement text.
double literalValue(float value);

// literalValue of each row, into `values`: a cycle's rows are converted once for all that store them.
void literalValues(const std::vector<ArchiveRow>& rows, std::vector<double>& values);

}  // namespace kvel
