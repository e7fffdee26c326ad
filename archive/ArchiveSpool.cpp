#include "archive/ArchiveSpool.h"

#include "archive/SpoolHead.h"

#include <QDir>

#include <algorithm>

namespace kvel {
namespace {

const QString kSuffix = QStringLiteral(".spool");
// Records are dropped one by one; the segment size bounds only what a used-up file holds
// on the disk beyond the limit until the head leaves it.
constexpr std::int64_t kMinSegmentBytes = 64 << 10;
constexpr std::int64_t kMaxSegmentBytes = 64 << 20;
constexpr std::int64_t kSegmentsPerLimit = 8;
constexpr qint64 kLargestHeadBytes = 64;

QString damagedText() { return QStringLiteral("Очередь записи в БД повреждена"); }

}  // namespace

QString archiveQueueOverflowText() { return QStringLiteral("Очередь записи в БД переполнена"); }

ArchiveSpool::ArchiveSpool(QString folder, std::int64_t limitBytes)
    : m_folder(std::move(folder)),
      m_limitBytes(limitBytes),
      m_segmentBytes(std::clamp(limitBytes / kSegmentsPerLimit, kMinSegmentBytes, kMaxSegmentBytes)) {}

ArchiveSpool::~ArchiveSpool() {
  // The number of the next row tells the next start how many rows a cut-off end held.
  if (m_open) storeHead();
}

void ArchiveSpool::setReporting(LossHandler lost, NoteHandler note) {
  m_lost = std::move(lost);
  m_note = std::move(note);
}

QString ArchiveSpool::segmentPath(std::uint64_t number) const {
  return QDir(m_folder).filePath(QStringLiteral("%1").arg(number, 10, 10, QLatin1Char('0')) + kSuffix);
}

std::int64_t ArchiveSpool::bytes() const {
  std::int64_t total = -m_headOffset;
  for (const Segment& segment : m_segments) total += segment.bytes;
  return m_segments.empty() ? 0 : total;
}

bool ArchiveSpool::open() {
  if (m_open) return true;
  if (!QDir().mkpath(m_folder)) {
    m_openError = QDir::toNativeSeparators(m_folder) + QStringLiteral(": папку не удаётся создать");
    return false;
  }
  m_head.setFileName(QDir(m_folder).filePath(QStringLiteral("head")));
  if (!m_head.open(QIODevice::ReadWrite)) {
    m_openError = QDir::toNativeSeparators(m_head.fileName()) + QStringLiteral(": ") + m_head.errorString();
    return false;
  }
  std::vector<std::uint64_t> numbers;
  for (const QString& name : QDir(m_folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files)) {
    bool numeric = false;
    const std::uint64_t number = name.chopped(kSuffix.size()).toULongLong(&numeric);
    if (!numeric) continue;
    // A segment that cannot be read now may be readable later: nothing is taken over, so
    // that it is neither lost nor overwritten.
    QFile segment(segmentPath(number));
    if (!segment.open(QIODevice::ReadWrite)) {
      m_openError = QDir::toNativeSeparators(segment.fileName()) + QStringLiteral(": ") + segment.errorString();
      m_head.close();
      return false;
    }
    numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  const SpoolHead head = decodeSpoolHead(m_head.read(kLargestHeadBytes));
  m_open = true;
  takeOver(head, numbers);
  storeHead();
  if (m_rows == 0) passRest();
  return true;
}

bool ArchiveSpool::plausible(const SpoolHead& head, const std::vector<std::uint64_t>& numbers) const {
  if (head.form == SpoolHead::Form::Current) return true;
  if (head.form != SpoolHead::Form::Earlier || head.offset < 0) return false;
  // The earlier head has no checksum: it must name a place the segments have.
  if (numbers.empty() || head.segment == numbers.back() + 1) return head.offset == 0;
  if (!std::binary_search(numbers.begin(), numbers.end(), head.segment)) return false;
  QFile file(segmentPath(head.segment));
  if (!file.open(QIODevice::ReadOnly) || head.offset > file.size() || !file.seek(head.offset)) return false;
  return head.offset == file.size() || readSpoolRecord(file, nullptr).bytes > 0;
}

void ArchiveSpool::takeOver(const SpoolHead& head, const std::vector<std::uint64_t>& numbers) {
  const bool trusted = plausible(head, numbers);
  if (!trusted && !numbers.empty()) {
    note(
        QStringLiteral("Указатель очереди записи в БД повреждён или утерян; очередь восстановлена по её файлам, "
                       "часть строк может быть записана в БД повторно"));
  }
  const std::uint64_t headSegment = trusted ? head.segment : 0;
  if (head.form == SpoolHead::Form::Current) m_headRow = head.headRow;  // may be unknown
  m_nextRow = head.form == SpoolHead::Form::Current ? head.nextRow : 0;
  m_nextNumber = std::max<std::uint64_t>(headSegment, 1);
  std::int64_t damagedBytes = 0;
  for (const std::uint64_t number : numbers) {
    if (number < headSegment) {
      // Committed before the end of an earlier run; its removal was cut short.
      QFile::remove(segmentPath(number));
      continue;
    }
    Segment segment;
    segment.number = number;
    const std::int64_t from = number == headSegment ? head.offset : 0;
    m_nextNumber = number + 1;
    load(segment, from, damagedBytes, m_nextRow);
    if (m_segments.empty()) m_headOffset = std::min(from, segment.bytes);
    m_rows += segment.rows;
    m_segments.push_back(std::move(segment));
  }
  // An empty spool knows where its numbers stand; one rebuilt learns it from its first record.
  if (m_segments.empty() && !m_headRow) m_headRow = m_nextRow;
  if (damagedBytes > 0) {
    note(QStringLiteral(
             "%1: пропущено испорченных байт: %2; утраченные строки будут сосчитаны, когда до них дойдёт запись")
             .arg(damagedText())
             .arg(damagedBytes));
  }
}

void ArchiveSpool::load(Segment& segment, std::int64_t from, std::int64_t& damagedBytes, std::uint64_t& rowsAnnounced) {
  QFile file(segmentPath(segment.number));
  file.open(QIODevice::ReadWrite);  // known to open a moment ago; if not now, it reads as empty
  const std::int64_t size = file.size();
  const SpoolSegmentScan scan = scanSpoolSegment(file, std::min(from, size), size);
  // What follows the last sound record was being written when the process ended, or is damage.
  if (size > scan.soundEnd) file.resize(scan.soundEnd);
  segment.bytes = scan.soundEnd;
  segment.rows = scan.rows;
  segment.holes = scan.holes;
  damagedBytes += scan.damagedBytes;
  rowsAnnounced = std::max(rowsAnnounced, scan.rowsAnnounced);
}

bool ArchiveSpool::storeHead() {
  if (!m_head.isOpen()) return false;
  SpoolHead head;
  head.segment = m_segments.empty() ? m_nextNumber : m_segments.front().number;
  head.offset = m_segments.empty() ? 0 : m_headOffset;
  head.headRow = m_headRow;
  head.nextRow = m_nextRow;
  const QByteArray bytes = encodeSpoolHead(head);
  // One small write at one place: a kill never leaves half of it.
  if (!m_head.seek(0) || m_head.write(bytes) != bytes.size() || !m_head.flush()) return false;
  return m_head.size() == bytes.size() || m_head.resize(bytes.size());
}

bool ArchiveSpool::openTail(QString& error) {
  if (m_tail && !m_segments.empty() && m_segments.back().bytes < m_segmentBytes) return true;
  m_tail.reset();
  Segment segment;
  segment.number = m_nextNumber++;
  auto file = std::make_unique<QFile>(segmentPath(segment.number));
  // NewOnly: a file of that number that could not be read at the start is never overwritten.
  if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    error = file->fileName() + QStringLiteral(": ") + file->errorString();
    return false;
  }
  m_tail = std::move(file);
  if (m_segments.empty()) m_headOffset = 0;
  m_segments.push_back(segment);
  storeHead();
  return true;
}

std::int64_t ArchiveSpool::refuse(const QString& why, std::int64_t rows) {
  lose(QStringLiteral("Очередь записи в БД недоступна (%1)").arg(why), rows);
  return rows;
}

std::int64_t ArchiveSpool::append(const ArchiveTransaction& transaction) {
  const auto rows = static_cast<std::int64_t>(rowCount(transaction));
  if (!open()) return refuse(m_openError, rows);
  const QByteArray record = encodeSpoolRecord(transaction, m_nextRow);
  const std::int64_t dropped = dropForRoom(record.size());
  if (dropped > 0) lose(archiveQueueOverflowText(), dropped);
  QString error;
  if (!openTail(error)) return dropped + refuse(error, rows);
  if (m_tail->write(record) != record.size() || !m_tail->flush()) {
    error = m_tail->fileName() + QStringLiteral(": ") + m_tail->errorString();
    // A disk that takes nothing more: what was written of the record is cut off again, and the
    // next record begins a segment of its own.
    m_tail->resize(m_segments.back().bytes);
    m_tail.reset();
    return dropped + refuse(error, rows);
  }
  Segment& tail = m_segments.back();
  tail.bytes += record.size();
  tail.rows += rows;
  m_rows += rows;
  m_nextRow += static_cast<std::uint64_t>(rows);
  return dropped;
}

std::int64_t ArchiveSpool::dropForRoom(std::int64_t recordBytes) {
  std::int64_t dropped = 0;
  SpoolRecordInfo oldest;
  while (bytes() + recordBytes > m_limitBytes && readFront(nullptr, oldest)) {
    consume(oldest);
    dropped += oldest.rows;
    m_front = {};
  }
  return dropped;
}

bool ArchiveSpool::front(ArchiveTransaction& transaction) {
  m_front = {};
  if (!readFront(&transaction, m_front)) return false;
  return true;
}

void ArchiveSpool::pop() {
  if (m_segments.empty() || m_front.bytes == 0) return;
  consume(m_front);
  m_front = {};
}

bool ArchiveSpool::readFront(ArchiveTransaction* transaction, SpoolRecordInfo& record) {
  while (!m_segments.empty()) {
    Segment& first = m_segments.front();
    skipKnownHoles(first);
    if (m_headOffset >= first.bytes) {
      retireFront();
      continue;
    }
    QFile* file = frontFile(first);
    if (!file) {
      refuse(m_reader->fileName() + QStringLiteral(": ") + m_reader->errorString(), first.rows);
      m_rows -= first.rows;
      retireFront();
      continue;
    }
    if (transaction) transaction->clear();
    if (file->seek(m_headOffset)) {
      record = readSpoolRecord(*file, transaction);
      if (record.bytes > 0 && m_headOffset + record.bytes <= first.bytes) {
        passRows(record);
        return true;
      }
    }
    rescanFront(*file);
  }
  if (transaction) transaction->clear();
  // Rows numbered before the next one and never met were in records lost at the end.
  if (m_headRow && *m_headRow < m_nextRow) lose(damagedText(), static_cast<std::int64_t>(m_nextRow - *m_headRow));
  m_headRow = m_nextRow;
  return false;
}

void ArchiveSpool::passRows(const SpoolRecordInfo& record) {
  if (!record.numbered) return;
  // The numbers between the head and this record belonged to records that are gone.
  if (m_headRow && record.firstRow > *m_headRow)
    lose(damagedText(), static_cast<std::int64_t>(record.firstRow - *m_headRow));
  m_headRow = record.firstRow;
}

void ArchiveSpool::skipKnownHoles(Segment& first) {
  while (!first.holes.empty() && first.holes.front().offset <= m_headOffset) {
    m_headOffset = std::max(m_headOffset, first.holes.front().end);
    first.holes.erase(first.holes.begin());
  }
}

QFile* ArchiveSpool::frontFile(const Segment& first) {
  if (m_reader && m_readerNumber == first.number) return m_reader->isOpen() ? m_reader.get() : nullptr;
  m_reader = std::make_unique<QFile>(segmentPath(first.number));
  m_readerNumber = first.number;
  return m_reader->open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? m_reader.get() : nullptr;
}

void ArchiveSpool::rescanFront(QFile& file) {
  // Changed since it was read: found again from the next sound record on.
  Segment& first = m_segments.front();
  const RecordResumption past = scanPastDamage(file, spoolRecordFormat(), m_headOffset, first.bytes);
  m_rows -= first.rows - std::min(first.rows, past.rest.rows);
  first.rows = std::min(first.rows, past.rest.rows);
  first.holes = past.rest.holes;
  m_headOffset = past.resumeAt;
  storeHead();
}

void ArchiveSpool::consume(const SpoolRecordInfo& record) {
  Segment& first = m_segments.front();
  m_headOffset += record.bytes;
  first.rows -= record.rows;
  m_rows -= record.rows;
  if (m_headRow) m_headRow = *m_headRow + static_cast<std::uint64_t>(record.rows);
  if (m_headOffset >= first.bytes)
    retireFront();
  else
    storeHead();
  if (m_rows == 0) passRest();
}

void ArchiveSpool::passRest() {
  // Only damage is left: the head passes it, which counts what it cost.
  SpoolRecordInfo none;
  readFront(nullptr, none);
}

void ArchiveSpool::retireFront() {
  const std::uint64_t number = m_segments.front().number;
  if (m_segments.size() == 1) m_tail.reset();
  m_segments.pop_front();
  m_headOffset = 0;
  if (m_readerNumber == number) m_reader.reset();
  // The head moves on first: a kill between the two leaves a used-up file the next start
  // removes. A head that cannot be stored keeps the file, to be sent again rather than lost.
  if (storeHead()) QFile::remove(segmentPath(number));
}

void ArchiveSpool::lose(const QString& cause, std::int64_t rows) const {
  if (m_lost && rows > 0) m_lost(cause, rows);
}

void ArchiveSpool::note(const QString& text) const {
  if (m_note) m_note(text);
}

}  // namespace kvel
