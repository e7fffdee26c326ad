#include "archive/ArchiveHistoryReader.h"

#include "archive/FirebirdStatement.h"
#include "archive/FirebirdTime.h"
#include "archive/WallTime.h"
#include "config/Limits.h"

#include <cmath>

namespace kvel {
namespace {

using Transaction = FirebirdDatabase::Transaction;

// DT holds local wall-clock time; the endpoint speaks UTC.
ISC_TIMESTAMP localStampOf(std::int64_t utcMs) {
  return toIscTimestamp(wallMsecsOf(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime)));
}


// Up to this many rows a read follows the index: it stops as soon as it has them.
constexpr std::size_t kWalkedRows = 100;

const QByteArray kNoValue = QByteArray::number(static_cast<double>(NoValue), 'f', 0);

QByteArray rowsText(const HistoryRange& range, bool descending, std::size_t maxRows) {
  QByteArray text = "SELECT DT, V FROM VALS WHERE ID = CAST(? AS CHAR(6))";
  if (range.fromUtcMs) text += range.fromIncluded ? " AND DT >= CAST(? AS TIMESTAMP)" : " AND DT > CAST(? AS TIMESTAMP)";
  if (range.toUtcMs) text += range.toIncluded ? " AND DT <= CAST(? AS TIMESTAMP)" : " AND DT < CAST(? AS TIMESTAMP)";
  // Walking the (ID, DT) index in order visits the rows page by page in time order, and each
  // row of an ID lies on a page of its own; for many rows of a closed range, fetching them in
  // page order and sorting them afterwards reads the same pages much faster.
  const bool sortAfter = range.fromUtcMs && range.toUtcMs && maxRows > kWalkedRows;
  if (sortAfter) text += descending ? " ORDER BY DT + 0 DESC" : " ORDER BY DT + 0";
  else text += descending ? " ORDER BY ID DESC, DT DESC" : " ORDER BY ID, DT";
  return text + " ROWS " + QByteArray::number(static_cast<qulonglong>(maxRows));
}

// Columns: interval number, rows, rows with a value, the value, its DT in ms after the base.
// The difference in milliseconds comes with a scale; as a BIGINT it divides as an integer.
// Average and Count are plain groups; the others take one row of each interval, chosen by
// its order within the interval.
QByteArray intervalsText(std::int64_t intervalMs, HistoryAggregate aggregate) {
  const QByteArray rows =
      "SELECT CAST(DATEDIFF(MILLISECOND FROM CAST(? AS TIMESTAMP) TO DT) AS BIGINT) AS MS, NULLIF(V, " + kNoValue +
      ") AS G FROM VALS WHERE ID = CAST(? AS CHAR(6)) AND DT >= CAST(? AS TIMESTAMP) AND DT < CAST(? AS TIMESTAMP)";
  const QByteArray numbered = "SELECT MS / " + QByteArray::number(static_cast<qlonglong>(intervalMs)) +
                              " AS N, MS, G FROM (" + rows + ")";
  if (aggregate == HistoryAggregate::Average || aggregate == HistoryAggregate::Count) {
    const QByteArray value = aggregate == HistoryAggregate::Average ? "AVG(G)" : "COUNT(G)";
    return "SELECT N, COUNT(*), COUNT(G), " + value + ", MIN(MS) FROM (" + numbered + ") GROUP BY N ORDER BY N";
  }
  QByteArray order;
  switch (aggregate) {
    case HistoryAggregate::Minimum: order = "G NULLS LAST, MS"; break;
    case HistoryAggregate::Maximum: order = "G DESC NULLS LAST, MS"; break;
    case HistoryAggregate::Start: order = "CASE WHEN G IS NULL THEN 1 ELSE 0 END, MS"; break;
    default: order = "CASE WHEN G IS NULL THEN 1 ELSE 0 END, MS DESC"; break;
  }
  return "SELECT N, ALLROWS, GOOD, G, MS FROM (SELECT N, MS, G, COUNT(*) OVER (PARTITION BY N) AS ALLROWS, "
         "COUNT(G) OVER (PARTITION BY N) AS GOOD, ROW_NUMBER() OVER (PARTITION BY N ORDER BY " +
         order + ") AS R FROM (" + numbered + ")) WHERE R = 1 ORDER BY N";
}

}  // namespace

ArchiveHistoryReader::~ArchiveHistoryReader() { drop(); }

void ArchiveHistoryReader::setSettings(const ArchiveSettings& settings) {
  const std::lock_guard lock(m_settingsMutex);
  m_settings = settings;
  m_settingsChanged = true;
}

void ArchiveHistoryReader::drop() {
  const std::lock_guard lock(m_attachmentMutex);
  m_database.detach();
  m_file.forget();
}

bool ArchiveHistoryReader::ready() {
  m_cancelled = false;
  ArchiveSettings settings;
  {
    const std::lock_guard lock(m_settingsMutex);
    if (m_database.isAttached() && !m_settingsChanged && m_file.unchanged(m_fileName)) return true;
    settings = m_settings;
    m_settingsChanged = false;
  }
  drop();
  m_fileName = settings.dbFileName;
  const std::lock_guard lock(m_attachmentMutex);
  try {
    m_database.attach(m_fileName, settings.dbUserName, settings.dbPassword);
  } catch (const DatabaseError&) {
    return false;
  }
  m_file.remember(m_fileName);
  return true;
}

void ArchiveHistoryReader::cancel() {
  m_cancelled = true;
  // While the attachment is being opened no statement runs; opening gives up by itself.
  const std::unique_lock lock(m_attachmentMutex, std::try_to_lock);
  if (lock.owns_lock()) m_database.cancelOperation();
}

HistoryOutcome ArchiveHistoryReader::failed() {
  drop();
  return m_cancelled ? HistoryOutcome::Cancelled : HistoryOutcome::Unavailable;
}

HistoryOutcome ArchiveHistoryReader::readRows(const QString& archiveId, const HistoryRange& range, bool descending,
                                              std::size_t maxRows, std::vector<HistorySample>& rows) {
  rows.clear();
  if (!ready()) return HistoryOutcome::Unavailable;
  const QByteArray id = archiveId.toLatin1();
  std::vector<WallSample> samples;
  try {
    m_database.start(Transaction::TR);
    const auto statement = m_database.prepare(Transaction::TR, rowsText(range, descending, maxRows));
    statement->requireType(0, SQL_TEXT);
    statement->setChar(0, id.constData(), static_cast<unsigned>(id.size()));
    unsigned next = 1;
    for (const auto& bound : {range.fromUtcMs, range.toUtcMs}) {
      if (!bound) continue;
      statement->requireType(next, SQL_TIMESTAMP);
      statement->setTimestamp(next++, localStampOf(*bound));
    }
    statement->fetchWallSamples(samples);
    m_database.commit(Transaction::TR);
  } catch (const DatabaseError&) {
    return failed();
  }
  rows.reserve(samples.size());
  WallToEpoch toEpoch;
  for (const WallSample& sample : samples) rows.push_back({toEpoch(sample.wallMsecs), sample.value});
  return HistoryOutcome::Ok;
}

HistoryOutcome ArchiveHistoryReader::readIntervals(const QString& archiveId, std::int64_t fromUtcMs,
                                                   std::int64_t toUtcMs, std::int64_t intervalMs,
                                                   HistoryAggregate aggregate, std::vector<HistoryInterval>& intervals) {
  intervals.clear();
  if (!ready()) return HistoryOutcome::Unavailable;
  const QByteArray id = archiveId.toLatin1();
  const ISC_TIMESTAMP base = localStampOf(fromUtcMs);
  std::vector<double> cells;
  unsigned columns = 0;
  try {
    m_database.start(Transaction::TR);
    const auto statement = m_database.prepare(Transaction::TR, intervalsText(intervalMs, aggregate));
    const unsigned types[] = {SQL_TIMESTAMP, SQL_TEXT, SQL_TIMESTAMP, SQL_TIMESTAMP};
    for (unsigned i = 0; i < 4; ++i) statement->requireType(i, types[i]);
    statement->setTimestamp(0, base);
    statement->setChar(1, id.constData(), static_cast<unsigned>(id.size()));
    statement->setTimestamp(2, base);
    statement->setTimestamp(3, localStampOf(toUtcMs));
    columns = statement->fetchNumbers(cells);
    m_database.commit(Transaction::TR);
  } catch (const DatabaseError&) {
    return failed();
  }
  if (columns != 5) return HistoryOutcome::Cancelled;
  const std::int64_t baseWallMs = wallMsecsOfIscTimestamp(base);
  for (std::size_t at = 0; at + columns <= cells.size(); at += columns) {
    HistoryInterval interval;
    interval.index = static_cast<std::int64_t>(cells[at]);
    interval.goodRows = static_cast<std::int64_t>(cells[at + 2]);
    interval.badRows = static_cast<std::int64_t>(cells[at + 1]) - interval.goodRows;
    interval.value = cells[at + 3];
    if (!std::isnan(cells[at + 4])) 
      interval.valueUtcMs = localTimeOfWallMsecs(baseWallMs + static_cast<std::int64_t>(cells[at + 4])).toMSecsSinceEpoch();
    intervals.push_back(interval);
  }
  return HistoryOutcome::Ok;
}

}  // namespace kvel
