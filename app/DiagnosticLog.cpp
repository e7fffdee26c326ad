/*
 * Keeps the diagnostic log. open makes the log folder and a new file named from the start time.
 * writeLine stamps each message and appends it in a single write under the mutex. When the size
 * limit would be passed, writing moves on to the next suffix of the same name, and the oldest logs
 * are deleted once the folder passes its total. A failed write puts the log in a failing state
 * where lines are only counted. Each later writeLine then tries recover at most once per kRetryMs,
 * which reopens a file if needed, rewrites the date line and records how many lines were lost.
 */
#include "app/DiagnosticLog.h"

#include "core/LocaleDateTime.h"

#include "core/Clock.h"
#include "core/Operator.h"
#include "core/Win1251.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace kvel {
namespace {

// Far more starts within one second, or continuations of one run, than any site makes;
// beyond this something else is wrong.
constexpr int kMaxNameAttempts = 100000;
// Delay between recovery attempts while the log is failing.
constexpr qint64 kRetryMs = 1000;

void tellStandardError(const QString& text) {
  std::fprintf(stderr, "kvel: %s\n", text.toUtf8().constData());
  std::fflush(stderr);
}

// Only files named as the log names them are ever removed.
bool isLogFileName(const QString& name) {
  // Matches "2011329876.txt" and "2011329876_2.txt"; other files in the folder are neither counted
  // toward the total nor removed.
  static const QRegularExpression pattern(QStringLiteral("^[0-9]+(_[0-9]+)?\\.txt$"));
  return pattern.match(name).hasMatch();
}

}  // namespace

QString logFileName(const QDateTime& start, int attempt) {
  const QDate d = start.date();
  const QTime t = start.time();
  QString name = QStringLiteral("%1%2%3%4%5%6")
                     .arg(d.year())
                     .arg(d.month())
                     .arg(d.day())
                     .arg(t.hour())
                     .arg(t.minute())
                     .arg(t.second());
  if (attempt > 1) name += QStringLiteral("_%1").arg(attempt);
  return name + QStringLiteral(".txt");
}

QString logStamp(const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  return QStringLiteral("%1/%2/%3 %4:%5:%6.%7 - ")
      .arg(d.day())
      .arg(d.month())
      .arg(d.year())
      .arg(t.hour())
      .arg(t.minute())
      .arg(t.second())
      .arg(t.msec());
}

QString logFirstLine(const QDateTime& start, const QLocale& locale) { return localeDateTimeText(start, locale); }

DiagnosticLog::DiagnosticLog(const Clock& clock) : m_clock(clock) {}

bool DiagnosticLog::open(const QString& programDir, Operator& op) {
  // Closing first reports the lost lines of a previous file and releases it before the new one is
  // named.
  close();
  const QDateTime start = m_clock.now();
  const QString folder = QDir(programDir).filePath(QStringLiteral("log"));
  const bool haveFolder = QFileInfo(folder).isDir() || QDir(programDir).mkdir(QStringLiteral("log"));
  {
    const std::lock_guard lock(m_mutex);
    m_folder = folder;
    m_start = start;
    // The state is set under the lock because writeLine may already be running on another thread.
    if (haveFolder && createFile(start, 1)) {
      m_failing = false;
      m_lostLines = 0;
      m_on = true;
      // The log still counts as open: m_needsFirstLine stays set, so each line fails until recover
      // manages to write the date line.
      if (!writeFirstLine(start)) failed(start);
      removeOldestBeyondTotal();
      return true;
    }
  }
  // The operator is told only when the folder or file could not be made, and outside the lock.
  op.showError(QStringLiteral("Не удалось создать файл журнала в папке %1. Программа работает без журнала.")
                   .arg(QDir::toNativeSeparators(folder)));
  return false;
}

bool DiagnosticLog::createFile(const QDateTime& start, int firstAttempt) {
  for (int attempt = firstAttempt; attempt <= kMaxNameAttempts; ++attempt) {
    m_file.setFileName(QDir(m_folder).filePath(logFileName(start, attempt)));
    // NewOnly: an earlier start's log is never replaced or truncated.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
      m_attempt = attempt;
      m_fileBytes = 0;
      // A new file owes its date line before any message may go in.
      m_needsFirstLine = true;
      return true;
    }
    // An open that failed for a name that does not exist is not a name clash, so later suffixes
    // would fail the same way.
    if (!m_file.exists()) break;
  }
  return false;
}

bool DiagnosticLog::writeFirstLine(const QDateTime& at) {
  if (!writeWhole(toWin1251(logFirstLine(at, QLocale()) + QLatin1Char('\n')))) return false;
  m_needsFirstLine = false;
  return true;
}

bool DiagnosticLog::writeWhole(const QByteArray& bytes) {
  if (!m_file.isOpen()) return false;
  const qint64 written = m_file.write(bytes);
  if (written == bytes.size()) {
    m_fileBytes += written;
    return true;
  }
  // A cut line would run into the next one and cost it its stamp.
  if (written > 0 && !m_file.resize(m_fileBytes)) m_file.close();
  return false;
}

void DiagnosticLog::close() {
  const std::lock_guard lock(m_mutex);
  // Lost lines are reported only if the log was still failing when it closed.
  if (m_on && m_failing) tellStandardError(QStringLiteral("журнал закрыт; не записано строк: %1").arg(m_lostLines));
  m_on = false;
  m_failing = false;
  m_file.close();
}

QString DiagnosticLog::filePath() const {
  const std::lock_guard lock(m_mutex);
  return m_file.isOpen() ? m_file.fileName() : QString();
}

void DiagnosticLog::writeLine(const QString& message) {
  if (!isOn()) return;
  const QDateTime now = m_clock.now();
  const std::lock_guard lock(m_mutex);
  // Checked again under the lock because close may have run since the first, unlocked test.
  if (!isOn()) return;
  m_line.resize(0);
  m_line += toWin1251(logStamp(now));
  m_line += toWin1251(message);
  m_line += '\n';
  // Rotation needs a positive limit and a non-empty file, so a line larger than the limit still
  // goes into a fresh file instead of rotating forever. With a 1000-byte limit, 980 bytes written
  // and a 30-byte line, 1010 > 1000 moves on. writable comes first, so a failing log gets its
  // retry before rotating.
  if (writable(now) && m_limits.fileBytes > 0 && m_fileBytes > 0 && m_fileBytes + m_line.size() > m_limits.fileBytes)
    continueInNextFile(now);
  // One write per line keeps the stamp and its message together; a file still without its
  // date line takes none.
  if (m_failing || m_needsFirstLine || !writeWhole(m_line)) {
    // failed reports only the first failure; every line after it is just counted.
    failed(now);
    ++m_lostLines;
  }
}

bool DiagnosticLog::writable(const QDateTime& now) {
  if (!m_failing) return true;
  if (now.toMSecsSinceEpoch() < m_retryAtMs) return false;
  // The next attempt is scheduled before this one, so a failed recovery waits a full interval.
  m_retryAtMs = now.toMSecsSinceEpoch() + kRetryMs;
  return recover(now);
}

bool DiagnosticLog::recover(const QDateTime& now) {
  // A closed file is replaced by the next suffix of the start's name, never by reopening the old
  // file.
  if (!m_file.isOpen() && !createFile(m_start, m_attempt + 1)) return false;
  // A recovered file's date line carries the recovery time, not the start.
  if (m_needsFirstLine && !writeFirstLine(now)) return false;
  const QByteArray note =
      toWin1251(logStamp(now) + QStringLiteral("Журнал не удалось записать; потеряно строк: %1\n").arg(m_lostLines));
  if (!writeWhole(note)) return false;
  tellStandardError(
      QStringLiteral("журнал снова записывается в %1; потеряно строк: %2").arg(m_file.fileName()).arg(m_lostLines));
  m_failing = false;
  m_lostLines = 0;
  return true;
}

void DiagnosticLog::failed(const QDateTime& now) {
  if (m_failing) return;
  m_failing = true;
  m_retryAtMs = now.toMSecsSinceEpoch() + kRetryMs;
  // With no file open, the message names the file that will be tried next.
  const QString where =
      m_file.isOpen() ? m_file.fileName() : QDir(m_folder).filePath(logFileName(m_start, m_attempt + 1));
  tellStandardError(
      QStringLiteral("не удалось записать журнал %1: %2; строки теряются, пока запись не станет возможной")
          .arg(where, m_file.errorString()));
}

void DiagnosticLog::continueInNextFile(const QDateTime& now) {
  m_file.close();
  // The run keeps its start's name; the next free suffix follows the one in use.
  if (!createFile(m_start, m_attempt + 1)) return;
  // If the date line fails, m_needsFirstLine stays set, and the line that follows fails into
  // recovery.
  if (writeFirstLine(now)) removeOldestBeyondTotal();
}

void DiagnosticLog::removeOldestBeyondTotal() {
  if (m_limits.totalBytes <= 0) return;
  QFileInfoList files;
  qint64 total = 0;
  for (const QFileInfo& file : QDir(m_folder).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
    if (!isLogFileName(file.fileName())) continue;
    files.append(file);
    total += file.size();
  }
  // Oldest first by modification time; equal times fall back to name length and then name, so
  // "_9.txt" sorts before "_10.txt".
  std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
    const auto key = [](const QFileInfo& f) {
      return std::make_tuple(f.lastModified(), f.fileName().size(), f.fileName());
    };
    return key(a) < key(b);
  });
  // The file just begun still grows to its own limit: room is kept for it.
  const qint64 allowed = m_limits.totalBytes - std::max<qint64>(m_limits.fileBytes, 0);
  const QString current = QFileInfo(m_file.fileName()).fileName();
  for (const QFileInfo& file : files) {
    if (total <= allowed) break;
    if (file.fileName() == current) continue;
    // The total drops only for files actually removed; the file in use is skipped even while the
    // folder is still over its total.
    if (QFile::remove(file.absoluteFilePath())) total -= file.size();
  }
}

}  // namespace kvel
