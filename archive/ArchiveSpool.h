#pragma once

#include "archive/ArchiveBatch.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

namespace kvel {

// Transactions that wait for the archive, kept in files of one folder so that they outlive the
// process: numbered segment files of records appended in order, and a file "head" naming the
// first record not yet committed. A record leaves only after its commit (pop), so a crash
// between the commit and pop sends that one transaction again. Past the size limit the oldest
// segment files go first. Used by one thread at a time.
class ArchiveSpool {
 public:
  ArchiveSpool(QString folder, std::int64_t limitBytes);
  ~ArchiveSpool();
  ArchiveSpool(const ArchiveSpool&) = delete;
  ArchiveSpool& operator=(const ArchiveSpool&) = delete;

  // Takes over what an earlier run left; a torn last record (a write cut short by a kill) is
  // cut off. False when the folder cannot be used: then nothing is kept.
  bool open();
  const QString& folder() const { return m_folder; }
  bool empty() const { return m_rows == 0; }
  std::int64_t rows() const { return m_rows; }
  std::int64_t bytes() const;

  // Appends a transaction; returns how many rows the limit made it drop, oldest first.
  std::int64_t append(const ArchiveTransaction& transaction);
  // Reads the oldest transaction; false when there is none.
  bool front(ArchiveTransaction& transaction);
  // The transaction front() gave has been committed: it leaves the spool.
  void pop();

 private:
  struct Segment {
    std::uint64_t number = 0;
    std::int64_t bytes = 0;
    std::int64_t rows = 0;  // rows not yet popped
  };

  QString segmentPath(std::uint64_t number) const;
  void scan(Segment& segment, std::int64_t from);
  std::int64_t dropOldest();
  void storeHead();
  bool openTail();

  QString m_folder;
  std::int64_t m_limitBytes;
  std::int64_t m_segmentBytes;
  std::deque<Segment> m_segments;
  std::uint64_t m_nextNumber = 1;
  std::int64_t m_headOffset = 0;  // into the first segment
  std::int64_t m_rows = 0;
  std::int64_t m_frontBytes = 0;  // of the record front() read
  std::int64_t m_frontRows = 0;
  QFile m_head;
  std::unique_ptr<QFile> m_tail;  // open on the last segment while it takes appends
};

}  // namespace kvel
