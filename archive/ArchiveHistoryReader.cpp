/*
 * Serves history reads from an attachment of its own, which is kept across reads and opened again
 * by ready() after a settings change, a replaced file or a failed read. Ranges with an open end
 * run one VALS query whose text carries the bounds, the order and the row cap. Ranges with both
 * ends walk the item blocks in adaptive windows through readItemRows, together with the writer's
 * open rows. Every statement runs in one long-lived read transaction. Results are converted back
 * to UTC milliseconds from the local wall-clock time.
 */
#include "archive/ArchiveHistoryReader.h"

#include "archive/FirebirdStatement.h"
#include "archive/FirebirdTime.h"
#include "archive/HistoryIntervals.h"
#include "archive/ItemRowReader.h"
#include "archive/WallTime.h"

#include <algorithm>

namespace kvel {
namespace {

using Transaction = FirebirdDatabase::Transaction;

// DT holds local wall-clock time; the endpoint speaks UTC.
ISC_TIMESTAMP localStampOf(std::int64_t utcMs) {
  // UTC milliseconds become a local QDateTime, then wall-clock milliseconds, then the stamp DT is
  // compared with.
  return toIscTimestamp(wallMsecsOf(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime)));
}

// A closed range is read in windows from this width on, none narrower than the least.
constexpr std::int64_t kFirstWindowTicks = 3600LL * 10000;
constexpr std::int64_t kLeastWindowTicks = 300LL * 10000;

// Placeholders come in the order ID, lower bound, upper bound, each bound only when present;
// readRows binds them in that same order.
QByteArray rowsText(const HistoryRange& range, bool descending, std::size_t maxRows) {
  QByteArray text = "SELECT DT, V FROM VALS WHERE ID = CAST(? AS CHAR(6))";
  if (range.fromUtcMs)
    text += range.fromIncluded ? " AND DT >= CAST(? AS TIMESTAMP)" : " AND DT > CAST(? AS TIMESTAMP)";
  if (range.toUtcMs) text += range.toIncluded ? " AND DT <= CAST(? AS TIMESTAMP)" : " AND DT < CAST(? AS TIMESTAMP)";
  // Walking the (ID, DT) index stops as soon as it has the rows.
  text += descending ? " ORDER BY ID DESC, DT DESC" : " ORDER BY ID, DT";
  // ROWS caps the result at maxRows, so the database never sends more than asked.
  return text + " ROWS " + QByteArray::number(static_cast<qulonglong>(maxRows));
}

}  // namespace

ArchiveHistoryReader::~ArchiveHistoryReader() { drop(); }

void ArchiveHistoryReader::setSettings(const ArchiveSettings& settings) {
  const std::lock_guard lock(m_settingsMutex);
  m_settings = settings;
  // The flag makes the next ready() drop the attachment and attach with these settings.
  m_settingsChanged = true;
}

void ArchiveHistoryReader::drop() {
  const std::lock_guard lock(m_attachmentMutex);
  m_database.detach();
  m_file.forget();
}

bool ArchiveHistoryReader::ready() {
  // Each read starts uncancelled, so a cancel() meant for an earlier read has no effect on this
  // one.
  m_cancelled = false;
  ArchiveSettings settings;
  {
    const std::lock_guard lock(m_settingsMutex);
    if (m_database.isAttached() && !m_settingsChanged && m_file.unchanged(m_fileName)) return true;
    settings = m_settings;
    // The flag is cleared before attaching; if the attach then fails, the attachment stays closed,
    // so the next ready() tries again with whatever settings it copies then.
    m_settingsChanged = false;
  }
  drop();
  m_fileName = settings.dbFileName;
  // Attaching under this mutex keeps cancel() from calling cancelOperation while the attachment is
  // half open.
  const std::lock_guard lock(m_attachmentMutex);
  try {
    m_database.attach(m_fileName, settings.dbUserName, settings.dbPassword);
  } catch (const DatabaseError&) {
    return false;
  }
  // The file's identity is taken right after attaching, so that later reads notice when the file
  // is replaced.
  m_file.remember(m_fileName);
  return true;
}

void ArchiveHistoryReader::cancel() {
  // The flag is set before cancelling, so the statement error that follows is reported by failed()
  // as Cancelled.
  m_cancelled = true;
  // While the attachment is being opened no statement runs; opening gives up by itself.
  const std::unique_lock lock(m_attachmentMutex, std::try_to_lock);
  // try_to_lock keeps cancel() from ever blocking; if attach or drop holds the mutex, only the
  // flag is set.
  if (lock.owns_lock()) m_database.cancelOperation();
}

void ArchiveHistoryReader::startReading() {
  // A new attachment has no transaction yet; otherwise the open one is reused.
  if (!m_database.isActive(Transaction::TR)) m_database.start(Transaction::TR);
}

HistoryOutcome ArchiveHistoryReader::failed() {
  // Any error, a cancellation included, discards the attachment, so the next read attaches afresh.
  drop();
  return m_cancelled ? HistoryOutcome::Cancelled : HistoryOutcome::Unavailable;
}

std::optional<ItemOpenRows> ArchiveHistoryReader::openRows(const QByteArray& id) const {
  return m_newest ? m_newest->take(m_fileName, id) : std::nullopt;
}

HistoryOutcome ArchiveHistoryReader::readRows(const QString& archiveId, const HistoryRange& range, bool descending,
                                              std::size_t maxRows, std::vector<HistorySample>& rows) {
  rows.clear();
  if (!ready()) return HistoryOutcome::Unavailable;
  // Both bounds known: the windowed block read applies. Otherwise one query serves the range.
  if (range.fromUtcMs && range.toUtcMs) return readClosedRange(archiveId, range, descending, maxRows, rows);
  const QByteArray id = archiveId.toLatin1();
  std::vector<WallSample> samples;
  try {
    startReading();
    const auto statement = m_database.prepare(Transaction::TR, rowsText(range, descending, maxRows));
    statement->requireType(0, SQL_TEXT);
    statement->setChar(0, id.constData(), static_cast<unsigned>(id.size()));
    unsigned next = 1;
    // next advances only for present bounds: with only toUtcMs given, it binds at index 1.
    for (const auto& bound : {range.fromUtcMs, range.toUtcMs}) {
      if (!bound) continue;
      statement->requireType(next, SQL_TIMESTAMP);
      statement->setTimestamp(next++, localStampOf(*bound));
    }
    statement->fetchWallSamples(samples);
  } catch (const DatabaseError&) {
    return failed();
  }
  rows.reserve(samples.size());
  WallToEpoch toEpoch;
  for (const WallSample& sample : samples) rows.push_back({toEpoch(sample.wallMsecs), sample.value});
  return HistoryOutcome::Ok;
}

HistoryOutcome ArchiveHistoryReader::readClosedRange(const QString& archiveId, const HistoryRange& range,
                                                     bool descending, std::size_t maxRows,
                                                     std::vector<HistorySample>& rows) {
  // The bounds become a half-open tick range [from, to): an excluded start moves up one tick, and
  // an included end moves up one tick, so a row exactly at the end is kept.
  const std::int64_t from = ticksOfIscTimestamp(localStampOf(*range.fromUtcMs)) + (range.fromIncluded ? 0 : 1);
  const std::int64_t to = ticksOfIscTimestamp(localStampOf(*range.toUtcMs)) + (range.toIncluded ? 1 : 0);
  const QByteArray id = archiveId.toLatin1();
  std::vector<ItemRow> found;
  std::vector<ItemRow> window;
  const std::optional<ItemOpenRows> open = openRows(id);
  try {
    startReading();
    // Windows from the end the read starts at, so that a few rows cost a short read: each one
    // sized for the rows still wanted at the density seen so far, doubling while none were found.
    std::int64_t width = kFirstWindowTicks;
    // done counts ticks covered from the starting end; the loop stops once the range is covered or
    // enough rows are found.
    for (std::int64_t done = 0; done < to - from && found.size() < maxRows;) {
      const std::int64_t near = descending ? to - done : from + done;
      const std::int64_t far = descending ? std::max(from, near - width) : std::min(to, near + width);
      // readItemRows always takes the lower bound first; a descending read reverses each window as
      // it appends it.
      readItemRows(m_database, Transaction::TR, id, descending ? far : near, descending ? near : far, window,
                   open ? &*open : nullptr);
      if (descending)
        found.insert(found.end(), window.rbegin(), window.rend());
      else
        found.insert(found.end(), window.begin(), window.end());
      done += width;
      if (found.empty() || found.size() >= maxRows) {
        width *= 2;
      } else {
        // Width scales with the rows still wanted per row found. For example, after the first
        // window (done = kFirstWindowTicks) with 10 of 100 rows found: wanted = 9, width = done ×
        // 9 × 1.25.
        const double wanted = static_cast<double>(maxRows - found.size()) / static_cast<double>(found.size());
        width = std::max(kLeastWindowTicks, static_cast<std::int64_t>(static_cast<double>(done) * wanted * 1.25));
      }
    }
  } catch (const DatabaseError&) {
    return failed();
  }
  // The last window can overshoot the cap; the rows nearest the starting end are kept.
  if (found.size() > maxRows) found.resize(maxRows);
  rows.reserve(found.size());
  WallToEpoch toEpoch;
  for (const ItemRow& row : found) rows.push_back({toEpoch(wallMsecsOfTicks(row.ticks)), row.value});
  return HistoryOutcome::Ok;
}

HistoryOutcome ArchiveHistoryReader::readIntervals(const QString& archiveId, std::int64_t fromUtcMs,
                                                   std::int64_t toUtcMs, std::int64_t intervalMs,
                                                   HistoryAggregate aggregate,
                                                   std::vector<HistoryInterval>& intervals) {
  intervals.clear();
  if (!ready()) return HistoryOutcome::Unavailable;
  const std::int64_t base = ticksOfIscTimestamp(localStampOf(fromUtcMs));
  std::vector<ItemRow> rows;
  const QByteArray id = archiveId.toLatin1();
  const std::optional<ItemOpenRows> open = openRows(id);
  try {
    startReading();
    readItemRows(m_database, Transaction::TR, id, base, ticksOfIscTimestamp(localStampOf(toUtcMs)), rows,
                 open ? &*open : nullptr);
  } catch (const DatabaseError&) {
    return failed();
  }
  // valueUtcMs comes back as wall-clock milliseconds after base and is turned into UTC here.
  intervals = historyIntervals(rows, base, intervalMs, aggregate);
  const std::int64_t baseWallMs = wallMsecsOfTicks(base);
  WallToEpoch toEpoch;
  for (HistoryInterval& interval : intervals) interval.valueUtcMs = toEpoch(baseWallMs + interval.valueUtcMs);
  return HistoryOutcome::Ok;
}

}  // namespace kvel
