#pragma once

#include "archive/ItemBlock.h"
#include "archive/ItemStore.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kvel {

class OpenItemBlocks;

// An item's rows from `from` on: exactly these, and every earlier row of the item lies where
// the store's state says (a closed block, the fill hole, the purged past).
struct ItemOpenRows {
  std::int64_t from = kItemNever;
  std::vector<ItemRow> rows;
};

// Where a reader takes items' newest rows: the writer's table in its process, or the same table
// over the attach channel for a window in another. Whatever the way, the rows must be taken
// before the reader's statements read the blocks (see NewestItemRows).
class NewestRowsSource {
 public:
  virtual ~NewestRowsSource() = default;
  // Nothing when the item's newest rows are not known: the reader then reads VALS.
  virtual std::optional<ItemOpenRows> take(const QString& fileName, const QByteArray& id) const = 0;
};

// The writer's open blocks as of its last commit, for readers in the same process. Without an
// index on VALS by item, an item's rows not yet in a closed block would cost a scan of every
// item's rows of the last 64 cycles; here they cost a copy under a short lock. Only committed
// rows are published, so a reader never sees a row that a rolled-back or failed write leaves
// out of VALS. A reader must take its rows before its statements read the blocks, in a
// read-committed transaction: a block closed in between then holds only rows past `from`, which
// the reader leaves to these. A window in another process gets the same copy through the
// server (app/attach/ChannelNewestRows): the server copies under this lock before its answer is
// sent, and the window's statements that read the blocks run only once the answer has come, so
// the order the argument needs holds across the processes too (the engine shows a commit of one
// process to the read-committed statements of another that start after it).
class NewestItemRows final : public NewestRowsSource {
 public:
  // The writer's store of the archive at `fileName` is open and has no open block yet.
  void serve(const QString& fileName);
  // Nothing is known any more: readers read VALS.
  void withdraw();
  // After a commit: the blocks' changes since the last publication.
  void publish(OpenItemBlocks& blocks);
  // Nothing when the archive is not the one served, or the item's rows are not all in its open
  // block from its earliest on (the clock went back): it is then read from VALS.
  std::optional<ItemOpenRows> take(const QString& fileName, const QByteArray& id) const override;

 private:
  struct Item {
    bool known = false;  // in m_indexOf
    std::uint64_t serial = 0;
    bool alone = true;
    std::vector<ItemRow> rows;
  };

  mutable std::mutex m_mutex;
  QString m_fileName;         // empty while nothing is served
  std::vector<Item> m_items;  // as the writer's blocks number their items
  std::unordered_map<std::uint64_t, std::size_t> m_indexOf;
};

}  // namespace kvel
