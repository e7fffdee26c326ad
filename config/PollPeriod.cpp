#include "config/PollPeriod.h"

#include <QLocale>

#include <cmath>

namespace kvel {
namespace {

QLocale numberLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

}  // namespace

QString decimalSeparator() { return QLocale().decimalPoint(); }

QString proposedPeriodText() { return QStringLiteral("4") + decimalSeparator() + QStringLiteral("2"); }

QString periodText(float seconds) { return numberLocale().toString(static_cast<double>(seconds), 'f', 3); }

std::optional<float> readPeriod(const QString& text) {
  bool ok = false;
  const double number = numberLocale().toDouble(text, &ok);
  // Far beyond any valid period, but inside the float range the conversion needs.
  if (!ok || !(number > 0.0 && number < 1e7)) return std::nullopt;
  const auto seconds = static_cast<float>(number);
  // The same arithmetic as the poll timer: the float period times 1000 in double, truncated.
  const double interval = std::trunc(static_cast<double>(seconds) * 1000.0);
  if (interval < 1.0 || interval > 2147483647.0) return std::nullopt;
  return seconds;
}

}  // namespace kvel
