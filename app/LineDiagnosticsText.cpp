/*
 * Builds the multi-line tool tip text for a point's line. It gives one "name: number" line per
 * counter, with numbers in the given locale, then the answer rate and a closing line about the
 * last error.
 */
#include "app/LineDiagnosticsText.h"

#include "core/LocaleDateTime.h"

#include <QStringList>

namespace kvel {

QString lineDiagnosticsText(const std::optional<LineDiagnostics>& diagnostics, const QLocale& locale) {
  // No diagnostics means the point's line is not being polled.
  if (!diagnostics) return QStringLiteral("Линия не опрашивается");
  const LineDiagnostics& d = *diagnostics;
  namespace text = diagnosticsText;
  const auto line = [&](const QString& name, std::uint64_t n) {
    return name + QStringLiteral(": ") + locale.toString(static_cast<qulonglong>(n));
  };
  // The rate is shown with no decimals, so 87.6 becomes "88 %". When no requests were sent, a text
  // takes its place.
  QStringList lines{
      line(text::RequestsSent, d.requestsSent),
      line(text::AnswersAccepted, d.answersAccepted),
      text::AnswerRate.chopped(3) + QStringLiteral(": ") +
          (d.answerRatePercent ? locale.toString(*d.answerRatePercent, 'f', 0) + QStringLiteral(" %")
                               : QStringLiteral("запросов не было")),
      line(text::DevicesNotAnswering, d.devicesNotAnswering),
      line(text::ChecksumDrops, d.checksumDrops),
      line(text::GarbageBytes, d.garbageBytes),
      line(text::OpenFailures, d.openFailures),
      line(text::WriteFailures, d.writeFailures),
  };
  // An empty lastError stands for no error yet, and then its time is not shown.
  if (d.lastError.isEmpty())
    lines.append(QStringLiteral("Ошибок не было"));
  else
    lines.append(
        QStringLiteral("%1 (%2): %3").arg(text::LastError, localeDateTimeText(d.lastErrorTime, locale), d.lastError));
  return lines.join(QLatin1Char('\n'));
}

}  // namespace kvel
