#pragma once

#include "app/LogLimits.h"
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
// and without separators. Different starts can give the same digits, and a long run continues
// in further files, so attempt n > 1 names the n-th candidate, "2011329876_2.txt" and so on.
QString logFileName(const QDateTime& start, int attempt = 1);

// "29/3/2011 8:7:6.45 - ": the prefix of every line after the first.
QString logStamp(const QDateTime& at);

// The start in the locale's short date and long time formats, without the line feed.
QString logFirstLine(const QDateTime& start, const QLocale& locale);

// The diagnostic log: one file per start in the folder "log" beside the program, continued in
// further files as it passes its size limit, in Windows-1251 with LF line ends. Until open()
// succeeds it is off and writeLine() does nothing. Lines may come from any thread; each is
// written whole or not at all, and every file begins with its date line. A write that fails
// (a full disk, a folder that cannot take the next file) is said on standard error; the lines
// are lost until a retry, at most once a second, succeeds, and the log then counts them.
class DiagnosticLog final : public LogSink {
 public:
  explicit DiagnosticLog(const Clock& clock);

  // Before open(); the limits hold for the whole run.
  void setLimits(LogLimits limits) { m_limits = limits; }

  // Creates the folder if needed and a new file, never touching an existing log. When no file
  // can be made the operator is told once and the log stays off.
  bool open(const QString& programDir, Operator& op);
  void close();
  // Path of the open file; empty while off.
  QString filePath() const;

  bool isOn() const override { return m_on.load(std::memory_order_relaxed); }
  void writeLine(const QString& message) override;

 private:
  bool createFile(const QDateTime& start, int firstAttempt);
  bool writeFirstLine(const QDateTime& at);
  void continueInNextFile(const QDateTime& now);
  void removeOldestBeyondTotal();
  // Appends the bytes whole; what a failed write left of them is taken back.
  bool writeWhole(const QByteArray& bytes);
  // The file can take a line: it never failed, or the retry that is due now succeeds.
  bool writable(const QDateTime& now);
  bool recover(const QDateTime& now);
  void failed(const QDateTime& now);

  const Clock& m_clock;
  LogLimits m_limits;
  mutable std::mutex m_mutex;
  std::atomic<bool> m_on{false};
  QString m_folder;
  QDateTime m_start;
  int m_attempt = 0;
  qint64 m_fileBytes = 0;  // whole lines in the file
  bool m_needsFirstLine = false;
  bool m_failing = false;
  qint64 m_retryAtMs = 0;
  qint64 m_lostLines = 0;
  QFile m_file;
  QByteArray m_line;
};

}  // namespace kvel
