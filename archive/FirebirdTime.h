#pragma once

#include <QDateTime>

#include <ibase.h>

namespace kvel {

// The database's time stamp: days since 17 November 1858 and ten-thousandths of a second.
ISC_TIMESTAMP toIscTimestamp(const QDateTime& localTime);
// Fractions below a millisecond are dropped.
QDateTime fromIscTimestamp(const ISC_TIMESTAMP& stamp);

}  // namespace kvel
