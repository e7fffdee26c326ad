#include "mqtt/MessageSpool.h"

#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace kvel {
namespace {

const QString kExtension = QStringLiteral(".mqs");
constexpr std::uint32_t kRecordMark = 0x5153514Du;  // "MQSQ"
constexpr qint64 kFrameBytes = 12;                  // mark, size, checksum
constexpr std::uint32_t kLargestRecord = 16u << 20;
constexpr std::int64_t kSegmentsPerLimit = 16;

std::uint32_t fnv1a(const QByteArray& bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

QByteArray framed(const QByteArray& record) {
  std::array<char, kFrameBytes> frame{};
  qToLittleEndian<std::uint32_t>(kRecordMark, frame.data());
  qToLittleEndian<std::uint32_t>(static_cast<std::uint32_t>(record.size()), frame.data() + 4);
  qToLittleEndian<std::uint32_t>(fnv1a(record), frame.data() + 8);
  return QByteArray(frame.data(), kFrameBytes) + record;
}

// The record at the file's position; false at the end, or where a write was cut short.
bool readFramed(QFile& file, QByteArray& record) {
  const QByteArray frame = file.read(kFrameBytes);
  if (frame.size() != kFrameBytes || qFromLittleEndian<std::uint32_t>(frame.constData()) != kRecordMark) return false;
  const auto size = qFromLittleEndian<std::uint32_t>(frame.constData() + 4);
  if (size > kLargestRecord) return false;
  record = file.read(size);
  return record.size() == static_cast<qsizetype>(size) && fnv1a(record) == qFromLittleEndian<std::uint32_t>(frame.constData() + 8);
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
  return m_segments.empty() ? 0 : total - m_offset;
}

bool MessageSpool::open() {
  if (!QDir().mkpath(m_folder)) return false;
  m_head.setFileName(QDir(m_folder).filePath(QStringLiteral("head")));
  if (!m_head.open(QIODevice::ReadWrite)) return false;
  const QByteArray head = m_head.read(16);
  const std::uint64_t firstNumber = head.size() == 16 ? qFromLittleEndian<std::uint64_t>(head.constData()) : 0;
  const std::int64_t firstOffset = head.size() == 16 ? qFromLittleEndian<std::int64_t>(head.constData() + 8) : 0;
  m_nextNumber = std::max<std::uint64_t>(firstNumber, 1);
  for (const QString& name : QDir(m_folder).entryList({QLatin1Char('*') + kExtension}, QDir::Files, QDir::Name)) {
    bool numeric = false;
    const std::uint64_t number = name.chopped(kExtension.size()).toULongLong(&numeric);
    if (!numeric) continue;
    if (number < firstNumber) {
      QFile::remove(pathOf(number));  // sent before a kill cut its removal short
      continue;
    }
    const std::int64_t from = number == firstNumber ? firstOffset : 0;
    const Segment segment = scanned(number, from);
    if (m_segments.empty()) m_offset = std::min(from, segment.bytes);
    m_segments.push_back(segment);
    m_records += segment.records;
    m_nextNumber = number + 1;
  }
  writeHead();
  return true;
}

MessageSpool::Segment MessageSpool::scanned(std::uint64_t number, std::int64_t from) {
  Segment segment;
  segment.number = number;
  QFile file(pathOf(number));
  if (!file.open(QIODevice::ReadWrite)) return segment;
  std::int64_t sound = from > 0 && from <= file.size() && file.seek(from) ? from : 0;
  QByteArray record;
  while (readFramed(file, record)) {
    sound += kFrameBytes + record.size();
    ++segment.records;
  }
  if (file.size() > sound) file.resize(sound);
  segment.bytes = sound;
  return segment;
}

void MessageSpool::writeHead() {
  std::array<char, 16> head{};
  qToLittleEndian<std::uint64_t>(m_segments.empty() ? m_nextNumber : m_segments.front().number, head.data());
  qToLittleEndian<std::int64_t>(m_offset, head.data() + 8);
  m_head.seek(0);
  m_head.write(head.data(), head.size());
  m_head.flush();
}

bool MessageSpool::tailReady() {
  if (m_tail && !m_segments.empty() && m_segments.back().bytes < m_segmentLimit) return true;
  m_tail.reset();
  auto file = std::make_unique<QFile>(pathOf(m_nextNumber));
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (m_segments.empty()) m_offset = 0;
  m_segments.push_back({m_nextNumber++, 0, 0});
  m_tail = std::move(file);
  writeHead();
  return true;
}

std::int64_t MessageSpool::dropFirst() {
  const Segment first = m_segments.front();
  if (m_segments.size() == 1) m_tail.reset();
  m_segments.pop_front();
  m_offset = 0;
  m_records -= first.records;
  writeHead();
  QFile::remove(pathOf(first.number));
  return first.records;
}

std::int64_t MessageSpool::append(const QByteArray& record) {
  const QByteArray bytes = framed(record);
  std::int64_t dropped = 0;
  while (!m_segments.empty() && this->bytes() + bytes.size() > m_limitBytes) dropped += dropFirst();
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

bool MessageSpool::front(QByteArray& record) {
  while (!m_segments.empty()) {
    QFile file(pathOf(m_segments.front().number));
    if (m_offset < m_segments.front().bytes && file.open(QIODevice::ReadOnly) && file.seek(m_offset) &&
        readFramed(file, record)) {
      m_frontBytes = kFrameBytes + record.size();
      return true;
    }
    dropFirst();  // used up, or damaged since it was scanned
  }
  return false;
}

void MessageSpool::pop() {
  if (m_segments.empty() || m_frontBytes == 0) return;
  m_offset += m_frontBytes;
  m_frontBytes = 0;
  --m_segments.front().records;
  --m_records;
  if (m_offset >= m_segments.front().bytes && (m_segments.size() > 1 || !m_tail)) dropFirst();
  else writeHead();
}

}  // namespace kvel
