#include "archive/ArchiveDatabase.h"

#include "archive/ArchiveDepth.h"
#include "archive/IndexStatistics.h"
#include "archive/SqlText.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/LogSink.h"

namespace kvel {
namespace {

using Transaction = FirebirdDatabase::Transaction;

// A lost connection is tried again at the next write, but not more often than this: values
// of immediate writing arrive many times a second.
constexpr qint64 kReconnectSpacingMs = 5000;

void fillId(char (&id)[6], int pointNumber, int deviceNumber, int code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const int bytes[3] = {pointNumber, deviceNumber, code};
  for (int i = 0; i < 3; ++i) {
    id[2 * i] = kDigits[(bytes[i] >> 4) & 0x0F];
    id[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
}

// One line for the log and the status bar; the library puts each status on its own line.
QString errorLine(const QString& errorText) { return QStringLiteral("Ошибка БД: ") + errorText.simplified(); }

}  // namespace

ArchiveDatabase::ArchiveDatabase(const Configuration& configuration, const Clock& clock, LogSink& log)
    : m_configuration(configuration), m_clock(clock), m_log(log) {
  m_rows.reserve(static_cast<std::size_t>(kMaxPoints) * kMaxDevices * kParameterCodes);
}

ArchiveDatabase::~ArchiveDatabase() {
  m_inserts.forget();
  m_database.detach();
}

void ArchiveDatabase::setConnected(bool connected) {
  const bool changed = connected != m_dbConnected;
  m_dbConnected = connected;
  if (changed && m_connectionChanged) m_connectionChanged(connected);
}

void ArchiveDatabase::Connect() {
  Disconnect();
  try {
    m_database.attach(m_settings.dbFileName, m_settings.dbUserName, m_settings.dbPassword);
    attached();
  } catch (const DatabaseError&) {
    setConnected(false);
  }
}

void ArchiveDatabase::attached() {
  m_file.remember(m_settings.dbFileName);
  m_reconnectPending = false;
  m_indexesMeasured = false;
  setConnected(true);
}

void ArchiveDatabase::Disconnect() {
  m_inserts.forget();
  m_database.detach();
  m_file.forget();
  m_reconnectPending = false;
  m_responseOpen = false;
  setConnected(false);
}

void ArchiveDatabase::lose(const QString& errorText) {
  m_inserts.forget();
  m_database.detach();
  m_responseOpen = false;
  setConnected(false);
  m_reconnectPending = true;
  m_lastReconnect = m_clock.now();
  const QString message = errorLine(errorText);
  if (m_log.isOn()) m_log.writeLine(message);
  if (m_statusHint) m_statusHint(message);
}

bool ArchiveDatabase::fileStillThere() const { return m_file.unchanged(m_settings.dbFileName); }

bool ArchiveDatabase::ready() {
  if (m_dbConnected) {
    if (fileStillThere()) return true;
    lose(QStringLiteral("файл базы данных удалён или заменён: ") + m_settings.dbFileName);
    return false;
  }
  if (!m_reconnectPending) return false;
  const QDateTime now = m_clock.now();
  if (m_lastReconnect.msecsTo(now) < kReconnectSpacingMs) return false;
  m_lastReconnect = now;
  try {
    m_database.attach(m_settings.dbFileName, m_settings.dbUserName, m_settings.dbPassword);
  } catch (const DatabaseError&) {
    return false;
  }
  attached();
  return true;
}

void ArchiveDatabase::DBWriteTimer() {
  if (!ready()) return;
  const QDateTime now = m_clock.now();
  m_rows.clear();
  forEachWatched(m_configuration, [this](const ConnectionPoint& point, const Device& device, int code) {
    ArchiveRow row;
    fillId(row.id, point.number, device.number, code);
    row.value = device.values[code];
    m_rows.push_back(row);
  });
  if (m_rows.empty()) return;
  try {
    m_database.start(Transaction::TW);
    m_inserts.insert(m_database, now, m_rows);
    m_database.commit(Transaction::TW);
  } catch (const DatabaseError& error) {
    lose(error.text());
    return;
  }
  rowsCommitted();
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

void ArchiveDatabase::DBEraseTimer() {
  if (m_settings.archiveDepth == 0 || !ready()) return;
  const QByteArray statement = deleteStatement(purgeCutoff(m_clock.now(), m_settings.archiveDepth)).toLatin1();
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
  if (!failure.isNull()) lose(failure);
}

void ArchiveDatabase::beginResponse() {
  m_responseOpen = false;
  if (m_settings.archivePeriodMs != 0 || !ready()) return;
  try {
    m_database.start(Transaction::TW);
    m_responseOpen = true;
  } catch (const DatabaseError& error) {
    lose(error.text());
  }
}

void ArchiveDatabase::writeValue(int pointNumber, int deviceNumber, int code, float value) {
  if (!m_responseOpen) return;
  m_rows.resize(1);
  fillId(m_rows[0].id, pointNumber, deviceNumber, code);
  m_rows[0].value = value;
  try {
    m_inserts.insert(m_database, m_clock.now(), m_rows);
  } catch (const DatabaseError& error) {
    lose(error.text());
  }
}

void ArchiveDatabase::endResponse() {
  if (!m_responseOpen) return;
  m_responseOpen = false;
  try {
    m_database.commit(Transaction::TW);
  } catch (const DatabaseError& error) {
    lose(error.text());
    return;
  }
  rowsCommitted();
}

bool ArchiveDatabase::QuerySelect(const QString& selectText, std::vector<ArchiveSample>& rows) {
  rows.clear();
  if (!m_dbConnected) return false;
  try {
    m_database.start(Transaction::TR);
    m_database.select(Transaction::TR, selectText.toUtf8(), rows);
    m_database.commit(Transaction::TR);
    return true;
  } catch (const DatabaseError&) {
    m_database.rollback(Transaction::TR);
    rows.clear();
    return false;
  }
}

}  // namespace kvel
