#include "archive/ArchiveSpool.h"

#include "archive/SpoolRecord.h"

#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace kvel {
namespace {

const QString kSuffix = QStringLiteral(".spool");
constexpr std::int64_t kMinSegmentBytes = 1 << 20;
constexpr std::int64_t kMaxSegmentBytes = 64 << 20;
// Dropping goes by whole segments: several of them keep what one drop costs small.
constexpr std::int64_t kSegmentsPerLimit = 8;
constexpr qint64 kHeadBytes = 16;

}  // namespace

ArchiveSpool::ArchiveSpool(QString folder, std::int64_t limitBytes)
    : m_folder(std::move(folder)),
      m_limitBytes(limitBytes),
      m_segmentBytes(std::clamp(limitBytes / kSegmentsPerLimit, kMinSegmentBytes, kMaxSegmentBytes)) {}

ArchiveSpool::~ArchiveSpool() = default;

QString ArchiveSpool::segmentPath(std::uint64_t number) const {
  return QDir(m_folder).filePath(QStringLiteral("%1").arg(number, 10, 10, QLatin1Char('0')) + kSuffix);
}

std::int64_t ArchiveSpool::bytes() const {
  std::int64_t total = -m_headOffset;
  for (const Segment& segment : m_segments) total += segment.bytes;
  return m_segments.empty() ? 0 : total;
}

bool ArchiveSpool::open() {
  if (!QDir().mkpath(m_folder)) return false;
  m_head.setFileName(QDir(m_folder).filePath(QStringLiteral("head")));
  if (!m_head.open(QIODevice::ReadWrite)) return false;
  std::uint64_t headSegment = 0;
  std::int64_t headOffset = 0;
  const QByteArray head = m_head.read(kHeadBytes);
  if (head.size() == kHeadBytes) {
    headSegment = qFromLittleEndian<std::uint64_t>(head.constData());
    headOffset = qFromLittleEndian<std::int64_t>(head.constData() + 8);
  }
  m_nextNumber = std::max<std::uint64_t>(headSegment, 1);
  const QStringList names = QDir(m_folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    bool numeric = false;
    const std::uint64_t number = name.chopped(kSuffix.size()).toULongLong(&numeric);
    if (!numeric) continue;
    if (number < headSegment) {
      // Committed before the end of an earlier run; its removal was cut short.
      QFile::remove(segmentPath(number));
      continue;
    }
    Segment segment;
    segment.number = number;
    const std::int64_t from = number == headSegment ? headOffset : 0;
    scan(segment, from);
    if (m_segments.empty()) m_headOffset = std::min(from, segment.bytes);
    m_segments.push_back(segment);
    m_rows += segment.rows;
    m_nextNumber = number + 1;
  }
  storeHead();
  return true;
}

void ArchiveSpool::scan(Segment& segment, std::int64_t from) {
  QFile file(segmentPath(segment.number));
  if (!file.open(QIODevice::ReadWrite)) return;
  std::int64_t sound = 0;
  if (from > 0 && from <= file.size() && file.seek(from)) sound = from;
  else file.seek(0);
  for (;;) {
    const SpoolRecordInfo record = readSpoolRecord(file, nullptr);
    if (record.bytes == 0) break;
    sound += record.bytes;
    segment.rows += record.rows;
  }
  // What follows the last sound record was being written when the process ended.
  if (file.size() > sound) file.resize(sound);
  segment.bytes = sound;
}

void ArchiveSpool::storeHead() {
  if (!m_head.isOpen()) return;
  char head[kHeadBytes];
  // With nothing left the head names the next segment, so that a used-up file whose removal a
  // kill cuts short is never read again.
  qToLittleEndian<std::uint64_t>(m_segments.empty() ? m_nextNumber : m_segments.front().number, head);
  qToLittleEndian<std::int64_t>(m_headOffset, head + 8);
  // One small write at one place: a kill never leaves half of it.
  m_head.seek(0);
  m_head.write(head, kHeadBytes);
  m_head.flush();
}

bool ArchiveSpool::openTail() {
  if (m_tail && !m_segments.empty() && m_segments.back().bytes < m_segmentBytes) return true;
  m_tail.reset();
  Segment segment;
  segment.number = m_nextNumber++;
  auto file = std::make_unique<QFile>(segmentPath(segment.number));
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  m_tail = std::move(file);
  if (m_segments.empty()) m_headOffset = 0;
  m_segments.push_back(segment);
  storeHead();
  return true;
}

std::int64_t ArchiveSpool::dropOldest() {
  const Segment oldest = m_segments.front();
  if (m_segments.size() == 1) m_tail.reset();
  m_segments.pop_front();
  m_headOffset = 0;
  m_rows -= oldest.rows;
  storeHead();
  QFile::remove(segmentPath(oldest.number));
  return oldest.rows;
}

std::int64_t ArchiveSpool::append(const ArchiveTransaction& transaction) {
  const QByteArray record = encodeSpoolRecord(transaction);
  std::int64_t dropped = 0;
  while (!m_segments.empty() && bytes() + record.size() > m_limitBytes) dropped += dropOldest();
  if (!openTail()) return dropped + static_cast<std::int64_t>(rowCount(transaction));
  if (m_tail->write(record) != record.size() || !m_tail->flush()) {
    // A disk that takes nothing more: what was written of the record is cut off again.
    m_tail->resize(m_segments.back().bytes);
    return dropped + static_cast<std::int64_t>(rowCount(transaction));
  }
  Segment& tail = m_segments.back();
  tail.bytes += record.size();
  const auto rows = static_cast<std::int64_t>(rowCount(transaction));
  tail.rows += rows;
  m_rows += rows;
  return dropped;
}

bool ArchiveSpool::front(ArchiveTransaction& transaction) {
  transaction.clear();
  while (!m_segments.empty()) {
    const Segment& first = m_segments.front();
    if (m_headOffset < first.bytes) {
      QFile file(segmentPath(first.number));
      if (file.open(QIODevice::ReadOnly) && file.seek(m_headOffset)) {
        const SpoolRecordInfo record = readSpoolRecord(file, &transaction);
        if (record.bytes > 0) {
          m_frontBytes = record.bytes;
          m_frontRows = record.rows;
          return true;
        }
      }
      transaction.clear();
    }
    // Used up, or changed under us since it was scanned: nothing more can be read from it.
    dropOldest();
  }
  return false;
}

void ArchiveSpool::pop() {
  if (m_segments.empty() || m_frontBytes == 0) return;
  Segment& first = m_segments.front();
  m_headOffset += m_frontBytes;
  first.rows -= m_frontRows;
  m_rows -= m_frontRows;
  m_frontBytes = 0;
  m_frontRows = 0;
  if (m_headOffset >= first.bytes) dropOldest();
  else storeHead();
}

}  // namespace kvel
