/*
 * Keeps a first-in, first-out queue of byte records across restarts, in numbered segment files of
 * framed records plus a 16-byte head file naming the first segment and the read offset within it.
 * open() rebuilds the queue from the files, checking the head and cutting off damaged tails.
 * append() writes to the newest segment and evicts the oldest records when over the limit. front()
 * yields the record at the read position, and pop() consumes it, advancing only by what the last
 * successful front() read.
 */
#include "mqtt/MessageSpool.h"

#include "core/SpoolBytes.h"

#include <QDir>

#include <algorithm>

namespace kvel {
namespace {

using spool::checksum;
using spool::put;
using spool::take;

const QString kExtension = QStringLiteral(".mqs");
constexpr std::uint32_t kRecordMark = 0x5153514Du;  // "MQSQ"
constexpr qint64 kFrameBytes = 12;                  // mark, size, checksum
// Larger size fields are taken as damage, so a read never asks for more than 16 MiB.
constexpr std::uint32_t kLargestRecord = 16u << 20;
// Segment size is the byte limit over this, clamped to 64 KiB to 16 MiB: a 1 MiB limit gives 64
// KiB segments.
constexpr std::int64_t kSegmentsPerLimit = 16;
constexpr qint64 kHeadBytes = 16;  // segment number, offset

// Mark, body size and body checksum, four little-endian bytes each, then the body: a 5-byte record
// takes 17 bytes.
QByteArray framed(const QByteArray& record) {
  QByteArray bytes;
  bytes.reserve(kFrameBytes + record.size());
  put<std::uint32_t>(bytes, kRecordMark);
  put<std::uint32_t>(bytes, static_cast<std::uint32_t>(record.size()));
  put<std::uint32_t>(bytes, checksum(record.constData(), static_cast<std::size_t>(record.size())));
  return bytes + record;
}

// The sound record at the device's position, framed, into `record` when given: its bytes, or 0.
std::int64_t readFramed(QIODevice& device, QByteArray* record) {
  char frame[kFrameBytes];
  if (device.read(frame, kFrameBytes) != kFrameBytes) return 0;
  const char* at = frame;
  const std::uint32_t mark = take<std::uint32_t>(at);
  const std::uint32_t size = take<std::uint32_t>(at);
  const std::uint32_t sum = take<std::uint32_t>(at);
  if (mark != kRecordMark || size > kLargestRecord) return 0;
  const QByteArray body = device.read(size);
  // A body cut short by the file's end, or a checksum mismatch, also means no sound record here.
  if (body.size() != static_cast<qsizetype>(size) || checksum(body.constData(), size) != sum) return 0;
  if (record) *record = body;
  return kFrameBytes + size;
}

// Each sound message is one row; the stem is the byte order put() gives kRecordMark, so findRecord
// can search for it.
const RecordFormat& messageFormat() {
  static const RecordFormat format{QByteArray("MQSQ"), [](QIODevice& device) {
                                     RecordInfo info;
                                     info.bytes = readFramed(device, nullptr);
                                     info.rows = info.bytes > 0 ? 1 : 0;
                                     return info;
                                   }};
  return format;
}

}  // namespace

MessageSpool::MessageSpool(QString folder, std::int64_t limitBytes)
    : m_folder(std::move(folder)),
      m_limitBytes(limitBytes),
      m_segmentLimit(std::clamp<std::int64_t>(limitBytes / kSegmentsPerLimit, 64 << 10, 16 << 20)) {}

MessageSpool::~MessageSpool() = default;

QString MessageSpool::pathOf(std::uint64_t number) const {
  return QDir(m_folder).filePath(QStringLiteral("%1").arg(number, 10, 10, QLatin1Char('0')) + kExtension);
}

std::int64_t MessageSpool::bytes() const {
  std::int64_t total = 0;
  for (const Segment& segment : m_segments) total += segment.bytes;
  // Holes inside segments count; bytes before the read offset in the first segment are already
  // consumed.
  return m_segments.empty() ? 0 : total - m_offset;
}

bool MessageSpool::open() {
  if (!QDir().mkpath(m_folder)) return false;
  m_head.setFileName(QDir(m_folder).filePath(QStringLiteral("head")));
  if (!m_head.open(QIODevice::ReadWrite)) return false;
  std::vector<std::uint64_t> numbers;
  for (const QString& name : QDir(m_folder).entryList({QLatin1Char('*') + kExtension}, QDir::Files)) {
    bool numeric = false;
    const std::uint64_t number = name.chopped(kExtension.size()).toULongLong(&numeric);
    if (numeric) numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  // One byte more than a head, so an overlong file also fails the size test.
  const QByteArray head = m_head.read(kHeadBytes + 1);
  const char* at = head.constData();
  std::uint64_t firstNumber = head.size() == kHeadBytes ? take<std::uint64_t>(at) : 0;
  std::int64_t firstOffset = head.size() == kHeadBytes ? take<std::int64_t>(at) : 0;
  // With no segment files the head's number is kept, so numbering continues after a drained queue.
  if (!numbers.empty() && !(head.size() == kHeadBytes && headPlausible(firstNumber, firstOffset, numbers))) {
    note(
        QStringLiteral("указатель очереди повреждён или утерян; очередь восстановлена по её файлам, "
                       "часть сообщений может уйти повторно"));
    firstNumber = 0;
    firstOffset = 0;
  }
  m_nextNumber = std::max<std::uint64_t>(firstNumber, 1);
  std::int64_t damagedBytes = 0;
  for (const std::uint64_t number : numbers) {
    if (number < firstNumber) {
      QFile::remove(pathOf(number));  // sent before a kill cut its removal short
      continue;
    }
    const std::int64_t from = number == firstNumber ? firstOffset : 0;
    Segment segment = scanned(number, from, damagedBytes);
    // The first kept segment fixes the read offset, clamped to its sound end in case truncation
    // cut below it.
    if (m_segments.empty()) m_offset = std::min(from, segment.bytes);
    m_records += segment.records;
    m_segments.push_back(std::move(segment));
    m_nextNumber = number + 1;
  }
  if (damagedBytes > 0)
    note(QStringLiteral("очередь повреждена: пропущено испорченных байт: %1, целых сообщений: %2")
             .arg(damagedBytes)
             .arg(m_records));
  writeHead();
  return true;
}

bool MessageSpool::headPlausible(std::uint64_t number, std::int64_t offset,
                                 const std::vector<std::uint64_t>& numbers) const {
  // The head has no checksum: it must name a place the segments have.
  if (offset < 0) return false;
  // One past the last segment means everything was sent; writeHead names that number when the
  // queue is empty.
  if (number == numbers.back() + 1) return offset == 0;
  if (!std::binary_search(numbers.begin(), numbers.end(), number)) return false;
  QFile file(pathOf(number));
  if (!file.open(QIODevice::ReadOnly) || offset > file.size() || !file.seek(offset)) return false;
  // The offset must be the file's end or the start of a sound record.
  return offset == file.size() || readFramed(file, nullptr) > 0;
}

MessageSpool::Segment MessageSpool::scanned(std::uint64_t number, std::int64_t from, std::int64_t& damagedBytes) const {
  Segment segment;
  segment.number = number;
  QFile file(pathOf(number));
  // An unopenable file yields an empty segment, which front() drops at once.
  if (!file.open(QIODevice::ReadWrite)) return segment;
  const std::int64_t size = file.size();
  const RecordScan scan = scanRecords(file, messageFormat(), std::min(from, size), size);
  // What follows the last sound record was being written when the process ended, or is damage.
  if (size > scan.soundEnd) file.resize(scan.soundEnd);
  segment.bytes = scan.soundEnd;
  segment.records = scan.rows;
  segment.holes = scan.holes;
  damagedBytes += scan.damagedBytes;
  return segment;
}

void MessageSpool::writeHead() {
  QByteArray head;
  // When empty, names the next number to be made, the form headPlausible accepts.
  put<std::uint64_t>(head, m_segments.empty() ? m_nextNumber : m_segments.front().number);
  put<std::int64_t>(head, m_offset);
  m_head.seek(0);
  m_head.write(head);
  m_head.flush();
}

bool MessageSpool::tailReady() {
  // After open() there is no tail handle, so the first append starts a fresh segment instead of
  // extending a scanned one.
  if (m_tail && !m_segments.empty() && m_segments.back().bytes < m_segmentLimit) return true;
  m_tail.reset();
  auto file = std::make_unique<QFile>(pathOf(m_nextNumber));
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (m_segments.empty()) m_offset = 0;
  m_segments.push_back({m_nextNumber++, 0, 0, {}});
  m_tail = std::move(file);
  writeHead();
  return true;
}

void MessageSpool::dropFirst() {
  const std::uint64_t number = m_segments.front().number;
  m_records -= m_segments.front().records;
  // The only segment is also the tail, so its write handle goes too.
  if (m_segments.size() == 1) m_tail.reset();
  if (m_readerNumber == number) m_reader.reset();
  m_segments.pop_front();
  m_offset = 0;
  // The head moves on before the file goes, so a kill in between leaves a file older than the
  // head, which open() removes.
  writeHead();
  QFile::remove(pathOf(number));
}

std::int64_t MessageSpool::append(const QByteArray& record) {
  const QByteArray bytes = framed(record);
  std::int64_t dropped = 0;
  QByteArray oldest;
  // Evicts oldest records until the frame fits: with 90 of 100 bytes held, a 15-byte frame evicts
  // until at most 85 remain; stops when the queue is empty.
  while (this->bytes() + bytes.size() > m_limitBytes && front(oldest)) {
    pop();
    ++dropped;
  }
  // The return counts records lost: those evicted, plus this one when it cannot be written.
  if (!tailReady()) return dropped + 1;
  Segment& tail = m_segments.back();
  if (m_tail->write(bytes) != bytes.size() || !m_tail->flush()) {
    m_tail->resize(tail.bytes);
    return dropped + 1;
  }
  tail.bytes += bytes.size();
  ++tail.records;
  ++m_records;
  return dropped;
}

QFile* MessageSpool::frontFile() {
  const std::uint64_t number = m_segments.front().number;
  if (m_reader && m_readerNumber == number) return m_reader.get();
  m_reader = std::make_unique<QFile>(pathOf(number));
  m_readerNumber = number;
  if (m_reader->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return m_reader.get();
  m_reader.reset();
  return nullptr;
}

bool MessageSpool::front(QByteArray& record) {
  // Cleared first, so pop() after a failed front() does nothing.
  m_frontBytes = 0;
  while (!m_segments.empty()) {
    Segment& first = m_segments.front();
    while (!first.holes.empty() && first.holes.front().offset <= m_offset) {
      m_offset = std::max(m_offset, first.holes.front().end);
      first.holes.erase(first.holes.begin());
    }
    // An exhausted first segment, the tail included, is dropped; the next append then opens a new
    // one.
    if (m_offset >= first.bytes) {
      dropFirst();
      continue;
    }
    QFile* file = frontFile();
    // An unreadable segment loses all the records it was counted to hold.
    if (!file) {
      note(QStringLiteral("файл очереди %1 не читается: сообщений утрачено: %2")
               .arg(pathOf(first.number))
               .arg(first.records));
      dropFirst();
      continue;
    }
    if (file->seek(m_offset)) {
      const std::int64_t bytes = readFramed(*file, &record);
      if (bytes > 0 && m_offset + bytes <= first.bytes) {
        m_frontBytes = bytes;
        return true;
      }
    }
    rescanFront(*file);
  }
  return false;
}

void MessageSpool::rescanFront(QFile& file) {
  Segment& first = m_segments.front();
  const RecordResumption past = scanPastDamage(file, messageFormat(), m_offset, first.bytes);
  note(QStringLiteral("очередь повреждена: пропущено испорченных байт: %1").arg(past.resumeAt - m_offset));
  // Records not found past the damage are written off: 5 counted and 3 found means 2 lost.
  const std::int64_t lost = first.records - std::min(first.records, past.rest.rows);
  first.records -= lost;
  m_records -= lost;
  first.holes = past.rest.holes;
  m_offset = past.resumeAt;
  writeHead();
}

void MessageSpool::pop() {
  if (m_segments.empty() || m_frontBytes == 0) return;
  m_offset += m_frontBytes;
  m_frontBytes = 0;
  --m_segments.front().records;
  --m_records;
  // The exhausted first segment stays while it is the open tail, which still takes appends.
  if (m_offset >= m_segments.front().bytes && (m_segments.size() > 1 || !m_tail))
    dropFirst();
  else
    writeHead();
}

void MessageSpool::note(const QString& text) const {
  if (m_note) m_note(text);
}

}  // namespace kvel
