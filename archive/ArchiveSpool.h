#pragma once

#include "archive/ArchiveBatch.h"
#include "archive/SpoolRecord.h"
#include "archive/SpoolScan.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kvel {

struct SpoolHead;

// The cause given for rows dropped because a queue of the archive had no room left.
QString archiveQueueOverflowText();

// Transactions that wait for the archive, kept in files of one folder so that they outlive the
// process: numbered segment files of records appended in order, and a file "head" naming the
// first record not yet committed. A record leaves only after its commit (pop), so a crash
// between the commit and pop sends that one transaction again. Past the size limit the oldest
// records go, as many as the newest needs. A damaged record costs itself only: the records
// after it are found again by their marks and checksums. Every row lost is reported with its
// count and cause: rows of damaged records when the head passes the place where they were (the
// row numbers tell how many), so that a loss is counted once however often the spool is
// reopened before. Used by one thread at a time.
class ArchiveSpool {
 public:
  // Rows that will never be written, with the cause.
  using LossHandler = std::function<void(const QString& cause, std::int64_t rows)>;
  // Something the log should say that costs no row.
  using NoteHandler = std::function<void(const QString& text)>;

  ArchiveSpool(QString folder, std::int64_t limitBytes);
  ~ArchiveSpool();
  ArchiveSpool(const ArchiveSpool&) = delete;
  ArchiveSpool& operator=(const ArchiveSpool&) = delete;

  void setReporting(LossHandler lost, NoteHandler note);

  // Takes over what an earlier run left: a torn last record is cut off, damaged stretches are
  // noted, and a damaged or missing head is rebuilt from the segments. False when the folder
  // cannot be used; append() tries again.
  bool open();
  const QString& folder() const { return m_folder; }
  bool empty() const { return m_rows == 0; }
  std::int64_t rows() const { return m_rows; }
  std::int64_t bytes() const;

  // Appends a transaction; returns how many rows it cost (the oldest dropped for room, or its
  // own when the folder or disk takes nothing), all of them also reported.
  std::int64_t append(const ArchiveTransaction& transaction);
  // Reads the oldest transaction; false when there is none.
  bool front(ArchiveTransaction& transaction);
  // The transaction front() gave has been committed: it leaves the spool.
  void pop();

 private:
  struct Segment {
    std::uint64_t number = 0;
    std::int64_t bytes = 0;
    std::int64_t rows = 0;  // in sound records not yet popped
    std::vector<SpoolHole> holes;
  };

  QString segmentPath(std::uint64_t number) const;
  bool plausible(const SpoolHead& head, const std::vector<std::uint64_t>& numbers) const;
  void takeOver(const SpoolHead& head, const std::vector<std::uint64_t>& numbers);
  // The segment's sound records from `from` on; what follows the last of them is cut off.
  void load(Segment& segment, std::int64_t from, std::int64_t& damagedBytes, std::uint64_t& rowsAnnounced);
  // Positions the head on the oldest sound record and reads it; false when none is left.
  bool readFront(ArchiveTransaction* transaction, SpoolRecordInfo& record);
  void skipKnownHoles(Segment& first);
  QFile* frontFile(const Segment& first);
  void rescanFront(QFile& file);
  void passRows(const SpoolRecordInfo& record);
  void consume(const SpoolRecordInfo& record);
  void retireFront();
  std::int64_t dropForRoom(std::int64_t recordBytes);
  bool openTail(QString& error);
  bool storeHead();
  std::int64_t refuse(const QString& why, std::int64_t rows);
  void passRest();
  void lose(const QString& cause, std::int64_t rows) const;
  void note(const QString& text) const;

  QString m_folder;
  std::int64_t m_limitBytes;
  std::int64_t m_segmentBytes;
  bool m_open = false;
  QString m_openError;  // why open() last failed
  std::deque<Segment> m_segments;
  std::uint64_t m_nextNumber = 1;
  std::int64_t m_headOffset = 0;           // into the first segment
  std::optional<std::uint64_t> m_headRow;  // the number of the row there, once known
  std::uint64_t m_nextRow = 0;             // of the next row appended
  std::int64_t m_rows = 0;
  SpoolRecordInfo m_front;  // the record front() read
  QFile m_head;
  std::unique_ptr<QFile> m_reader;  // open on the first segment
  std::uint64_t m_readerNumber = 0;
  std::unique_ptr<QFile> m_tail;  // open on the last segment while it takes appends
  LossHandler m_lost;
  NoteHandler m_note;
};

}  // namespace kvel
