#pragma once

#include "core/RecordScan.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kvel {

// Messages that wait for the broker, in files of one folder so that they outlive the process:
// numbered segment files of checksummed records, and a file "head" naming the segment and
// offset of the first record not yet sent. A record leaves only once sent (pop), so a kill
// between the two sends that one again. Past the size limit the oldest records go, as many as
// the newest needs, and are counted. A damaged record costs itself only: the records after it
// are found again by their marks and checksums, and a damaged or missing head is rebuilt from
// the segments. Used by one thread.
class MessageSpool {
 public:
  // Something the log should say: damage found, a head rebuilt.
  using NoteHandler = std::function<void(const QString& text)>;

  MessageSpool(QString folder, std::int64_t limitBytes);
  ~MessageSpool();
  MessageSpool(const MessageSpool&) = delete;
  MessageSpool& operator=(const MessageSpool&) = delete;

  void setNote(NoteHandler note) { m_note = std::move(note); }

  // Takes over what an earlier run left: a torn last record is cut off and damaged stretches
  // are passed over, with one note for all of them. False when the folder cannot be used.
  bool open();
  bool empty() const { return m_records == 0; }
  std::int64_t records() const { return m_records; }
  std::int64_t bytes() const;

  // Returns how many records the limit dropped to make room, oldest first; a record that
  // cannot be written counts as dropped too.
  std::int64_t append(const QByteArray& record);
  // The oldest record; false when there is none.
  bool front(QByteArray& record);
  // The record front() gave has been sent.
  void pop();

 private:
  struct Segment {
    std::uint64_t number = 0;
    std::int64_t bytes = 0;
    std::int64_t records = 0;  // sound ones not yet sent
    std::vector<RecordHole> holes;
  };

  QString pathOf(std::uint64_t number) const;
  bool headPlausible(std::uint64_t number, std::int64_t offset, const std::vector<std::uint64_t>& numbers) const;
  Segment scanned(std::uint64_t number, std::int64_t from, std::int64_t& damagedBytes) const;
  QFile* frontFile();
  // The first segment changed since it was scanned: its records are counted again from the
  // next sound one on.
  void rescanFront(QFile& file);
  void dropFirst();
  void writeHead();
  bool tailReady();
  void note(const QString& text) const;

  QString m_folder;
  std::int64_t m_limitBytes;
  std::int64_t m_segmentLimit;
  std::deque<Segment> m_segments;
  std::uint64_t m_nextNumber = 1;
  std::int64_t m_offset = 0;  // of the first record in the first segment
  std::int64_t m_records = 0;
  std::int64_t m_frontBytes = 0;
  QFile m_head;
  std::unique_ptr<QFile> m_reader;  // open on the first segment
  std::uint64_t m_readerNumber = 0;
  std::unique_ptr<QFile> m_tail;
  NoteHandler m_note;
};

}  // namespace kvel
