#pragma once

#include <QString>

#include <optional>

namespace kvel {

// Poll periods as the operator types them: seconds with the locale's decimal separator.

QString decimalSeparator();

// 4.2 as "4,2" where the separator is a comma.
QString proposedPeriodText();

// Fixed notation with 3 decimals: 4.2 as "4,200".
QString periodText(float seconds);

// Empty for a text that is not a number, and for a number whose poll interval (seconds
// × 1000, truncated) is not between 1 ms and 2^31 - 1 ms.
std::optional<float> readPeriod(const QString& text);

}  // namespace kvel
