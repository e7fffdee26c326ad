#include "app/DiagnosticLog.h"

#include "core/LocaleDateTime.h"

#include "core/Clock.h"
#include "core/Operator.h"
#include "core/Win1251.h"

#include <QDir>
#include <QFileInfo>

namespace kvel {
namespace {

// Far more starts within one second than any site makes; beyond this something else is wrong.
constexpr int kMaxNameAttempts = 1000;

}  // namespace

QString logFileName(const QDateTime& start, int attempt) {
  const QDate d = start.date();
  const QTime t = start.time();
  QString name = QStringLiteral("%1%2%3%4%5%6").arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute()).arg(t.second());
  if (attempt > 1) name += QStringLiteral("_%1").arg(attempt);
  return name + QStringLiteral(".txt");
}

QString logStamp(const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  return QStringLiteral("%1/%2/%3 %4:%5:%6.%7 - ")
      .arg(d.day()).arg(d.month()).arg(d.year()).arg(t.hour()).arg(t.minute()).arg(t.second()).arg(t.msec());
}

QString logFirstLine(const QDateTime& start, const QLocale& locale) {
  return localeDateTimeText(start, locale);
}

DiagnosticLog::DiagnosticLog(const Clock& clock) : m_clock(clock) {}

bool DiagnosticLog::open(const QString& programDir, Operator& op) {
  close();
  const QDateTime start = m_clock.now();
  const QString folder = QDir(programDir).filePath(QStringLiteral("log"));
  const bool haveFolder = QFileInfo(folder).isDir() || QDir(programDir).mkdir(QStringLiteral("log"));
  {
    std::lock_guard lock(m_mutex);
    if (haveFolder && createFile(folder, start)) {
      m_file.write(toWin1251(logFirstLine(start, QLocale::system()) + QLatin1Char('\n')));
      m_on.store(true, std::memory_order_release);
      return true;
    }
  }
  op.showError(QStringLiteral("Не удалось создать файл журнала в папке %1. Программа работает без журнала.")
                   .arg(QDir::toNativeSeparators(folder)));
  return false;
}

bool DiagnosticLog::createFile(const QString& folder, const QDateTime& start) {
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    m_file.setFileName(QDir(folder).filePath(logFileName(start, attempt)));
    // NewOnly: an earlier start's log is never replaced or truncated.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) return true;
    if (!m_file.exists()) return false;
  }
  return false;
}

void DiagnosticLog::close() {
  std::lock_guard lock(m_mutex);
  m_on.store(false, std::memory_order_release);
  m_file.close();
}

QString DiagnosticLog::filePath() const { return isOn() ? m_file.fileName() : QString(); }

void DiagnosticLog::writeLine(const QString& message) {
  if (!isOn()) return;
  std::lock_guard lock(m_mutex);
  if (!m_file.isOpen()) return;
  m_line.resize(0);
  m_line += toWin1251(logStamp(m_clock.now()));
  m_line += toWin1251(message);
  m_line += '\n';
  // One write per line keeps the stamp and its message together.
  m_file.write(m_line);
}

}  // namespace kvel
