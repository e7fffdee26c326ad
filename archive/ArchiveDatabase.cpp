#include "archive/ArchiveDatabase.h"

#include "archive/IndexStatistics.h"
#include "core/LogSink.h"

#include <QElapsedTimer>

namespace kvel {
namespace {

using Transaction = FirebirdDatabase::Transaction;

// One line for the log and the status bar; the library puts each status on its own line.
QString errorLine(const QString& libraryText) { return QStringLiteral("Ошибка БД: ") + libraryText.simplified(); }

}  // namespace

ArchiveDatabase::ArchiveDatabase(LogSink& log) : m_log(log) {}

ArchiveDatabase::~ArchiveDatabase() { Disconnect(); }

bool ArchiveDatabase::Connect() {
  Disconnect();
  try {
    m_database.attach(m_settings.dbFileName, m_settings.dbUserName, m_settings.dbPassword);
  } catch (const DatabaseError& error) {
    return fail(error.text());
  }
  m_file.remember(m_settings.dbFileName);
  m_indexesMeasured = false;
  return true;
}

void ArchiveDatabase::Disconnect() {
  m_inserts.forget();
  m_database.detach();
  m_file.forget();
}

bool ArchiveDatabase::fail(const QString& libraryText) {
  Disconnect();
  m_error = errorLine(libraryText);
  return false;
}

bool ArchiveDatabase::fileStillThere() {
  if (!dbConnected()) return false;
  if (m_file.unchanged(m_settings.dbFileName)) return true;
  return fail(QStringLiteral("файл базы данных удалён или заменён: ") + m_settings.dbFileName);
}

ArchiveDatabase::Written ArchiveDatabase::write(const ArchiveTransaction& transaction) {
  if (!fileStillThere()) return Written::Failed;
  QElapsedTimer timer;
  timer.start();
  try {
    m_database.start(Transaction::TW);
    for (const ArchiveBatch& batch : transaction) m_inserts.insert(m_database, batch);
    m_database.commit(Transaction::TW);
  } catch (const DatabaseError& error) {
    if (error.refusedValues()) return refuse(error.text());
    fail(error.text());
    return Written::Failed;
  }
  // One line a transaction: a line a row would cost the writer more than the rows themselves.
  if (m_log.isOn())
    m_log.writeLine(QStringLiteral("INSERT в БД: строк %1, %2 мс").arg(rowCount(transaction)).arg(timer.elapsed()));
  rowsCommitted();
  return Written::Committed;
}

ArchiveDatabase::Written ArchiveDatabase::refuse(const QString& libraryText) {
  m_database.rollback(Transaction::TW);
  m_error = errorLine(libraryText);
  return Written::Refused;
}

void ArchiveDatabase::rowsCommitted() {
  if (m_indexesMeasured) return;
  m_indexesMeasured = true;
  try {
    measureUnmeasuredIndexes(m_database);
  } catch (const DatabaseError& error) {
    // Charts read more slowly without the measure, and nothing else is lost: writing goes on.
    m_database.rollback(Transaction::TW);
    if (m_log.isOn()) m_log.writeLine(errorLine(error.text()));
  }
}

bool ArchiveDatabase::purge(const QByteArray& statement) {
  if (!fileStillThere()) return false;
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("Очистка БД"));
  QString failure;
  try {
    m_database.start(Transaction::TW);
    m_database.execute(Transaction::TW, statement);
    m_database.commit(Transaction::TW);
  } catch (const DatabaseError& error) {
    failure = error.text();
  }
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("Очистка БД завершена"));
  return failure.isNull() || fail(failure);
}

}  // namespace kvel
