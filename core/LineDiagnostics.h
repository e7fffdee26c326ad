#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kvel {

// How one connection point's serial line is doing since polling last started.
struct LineDiagnostics {
  std::uint64_t requestsSent = 0;
  std::uint64_t answersAccepted = 0;
  // Devices the quality rule marks as not answering now.
  std::uint32_t devicesNotAnswering = 0;
  std::uint64_t checksumDrops = 0;
  std::uint64_t garbageBytes = 0;
  std::uint64_t writeFailures = 0;
  std::uint64_t openFailures = 0;
  QString lastError;  // empty until the first failure
  QDateTime lastErrorTime;
  // Requests of the last minute that were answered, 0-100; empty while none was sent.
  std::optional<double> answerRatePercent;
};

// The names the window and outside clients show for them.
namespace diagnosticsText {
inline const QString Folder = QStringLiteral("Диагностика");
inline const QString RequestsSent = QStringLiteral("Запросов отправлено");
inline const QString AnswersAccepted = QStringLiteral("Ответов принято");
inline const QString AnswerRate = QStringLiteral("Ответов за последнюю минуту, %");
inline const QString DevicesNotAnswering = QStringLiteral("Приборов не отвечает");
inline const QString ChecksumDrops = QStringLiteral("Пакетов с неверной контрольной суммой");
inline const QString GarbageBytes = QStringLiteral("Отброшено лишних байт");
inline const QString OpenFailures = QStringLiteral("Ошибок открытия порта");
inline const QString WriteFailures = QStringLiteral("Ошибок записи в порт");
inline const QString LastError = QStringLiteral("Последняя ошибка");
inline const QString LastErrorTime = QStringLiteral("Время последней ошибки");
}  // namespace diagnosticsText

// A polled point: its number, its name and the name of its port.
struct DiagnosedLine {
  int pointNumber = 0;
  QString pointName;
  QString portName;
};

// Read from any thread: the polling thread publishes, the window and outside clients read.
class LineDiagnosticsSource {
 public:
  virtual ~LineDiagnosticsSource() = default;
  // Empty for a point number that is not polled.
  virtual std::optional<LineDiagnostics> diagnostics(int pointNumber) const = 0;
  // The points polled since polling last started.
  virtual std::vector<DiagnosedLine> lines() const = 0;
};

}  // namespace kvel
