/*
 * Helpers for benchmark reports: the machine's load averages, and a percentile picked by index
 * from the sorted values.
 */
#include "bench/common/BenchFigures.h"

#include <QFile>

#include <algorithm>

namespace kvel::bench {

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // With ten values, share 0.99 gives index 9, the largest; share 1.0 gives index 10, which is
  // clamped to 9.
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

}  // namespace kvel::bench
