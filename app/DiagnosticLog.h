#pragma once

#include "core/LogSink.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QString>

#include <atomic>
#include <mutex>

namespace kvel {

class Clock;
class Operator;

// "2011329876.txt" for a start at 08:07:06 on 29 March 2011: the fields without leading zeros
// and without separators. Different starts can give the same digits, so attempt n > 1 names
// the n-th candidate, "2011329876_2.txt" and so on.
QString logFileName(const QDateTime& start, int attempt = 1);

// "29/3/2011 8:7:6.45 - ": the prefix of every line after the first.
QString logStamp(const QDateTime& at);

// The start in the locale's short date and long time formats, without the line feed.
QString logFirstLine(const QDateTime& start, const QLocale& locale);

// The diagnostic log: one file per start in the folder "log" beside the program, in
// Windows-1251 with LF line ends. Until open() succeeds it is off and writeLine() does nothing.
// Lines come from the main thread and from the OPC UA endpoint's thread: the file is touched
// under one lock, so lines never interleave and a line racing close() is simply lost.
class DiagnosticLog final : public LogSink {
 public:
  explicit DiagnosticLog(const Clock& clock);

  // Creates the folder if needed and a new file, never touching an existing log. When no file
  // can be made the operator is told once and the log stays off.
  bool open(const QString& programDir, Operator& op);
  void close();
  // Path of the open file; empty while off.
  QString filePath() const;

  bool isOn() const override { return m_on.load(std::memory_order_acquire); }
  // A failed write is ignored: the line is lost and the next one is tried as usual.
  void writeLine(const QString& message) override;

 private:
  bool createFile(const QString& folder, const QDateTime& start);

  const Clock& m_clock;
  std::mutex m_mutex;  // m_file and m_line
  std::atomic<bool> m_on{false};
  QFile m_file;
  QByteArray m_line;
};

}  // namespace kvel
