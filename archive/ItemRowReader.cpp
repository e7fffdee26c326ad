#include "archive/ItemRowReader.h"

#include "archive/FirebirdStatement.h"
#include "archive/FirebirdTime.h"
#include "archive/ItemStore.h"

#include <algorithm>

namespace kvel {
namespace {

using Transaction = FirebirdDatabase::Transaction;

struct Span {
  std::int64_t from;
  std::int64_t to;
};

void readVals(FirebirdDatabase& database, Transaction transaction, const QByteArray& id, Span span,
              std::vector<ItemRow>& rows) {
  FirebirdStatement& select =
      database.prepared(transaction,
                        "SELECT DT, V FROM VALS WHERE ID = CAST(? AS CHAR(6)) AND DT >= CAST(? AS TIMESTAMP) AND "
                        "DT < CAST(? AS TIMESTAMP)");
  select.requireType(0, SQL_TEXT);
  select.requireType(1, SQL_TIMESTAMP);
  select.requireType(2, SQL_TIMESTAMP);
  select.setChar(0, id.constData(), static_cast<unsigned>(id.size()));
  select.setTimestamp(1, iscTimestampOfTicks(span.from));
  select.setTimestamp(2, iscTimestampOfTicks(span.to));
  select.fetchEach([&rows](const FirebirdRow& row) {
    if (!row.isNull(0) && !row.isNull(1)) rows.push_back({ticksOfIscTimestamp(row.timestamp(0)), row.number(1)});
  });
}

// Rows of the blocks that begin in [from - span, to), those in one of `spans` only.
void readBlocks(FirebirdDatabase& database, Transaction transaction, const QByteArray& id,
                const std::vector<Span>& spans, std::vector<ItemRow>& rows) {
  const std::int64_t from = spans.front().from;
  const std::int64_t to = spans.back().to;
  // Run for every item and window a trend reads: prepared once.
  FirebirdStatement& select = database.prepared(
      transaction,
      // The index on T0 alone would take every item's blocks of the range.
      "SELECT T0, R FROM ITEM_BLOCKS WHERE ID = CAST(? AS CHAR(6)) AND T0 >= ? AND T0 < ? AND T1 >= ? "
      "PLAN (ITEM_BLOCKS INDEX (ITEM_BLOCKS_ID_T0))");
  select.requireType(0, SQL_TEXT);
  select.setChar(0, id.constData(), static_cast<unsigned>(id.size()));
  select.setTimestamp(1, iscTimestampOfTicks(from - kItemBlockSpanTicks));
  select.setTimestamp(2, iscTimestampOfTicks(to));
  select.setTimestamp(3, iscTimestampOfTicks(from));
  std::vector<ItemRow> block;
  select.fetchEach([&](const FirebirdRow& row) {
    block.clear();
    unpackItemRows(row.bytes(1), ticksOfIscTimestamp(row.timestamp(0)), block);
    for (const ItemRow& r : block)
      for (const Span& span : spans)
        if (r.ticks >= span.from && r.ticks < span.to) rows.push_back(r);
  });
}

enum class Source { Blocks, Vals, Open };

struct Spans {
  std::vector<Span> blocks;
  std::vector<Span> vals;
  std::vector<Span> open;
};

// [from, to) split by where its rows are read.
Spans split(const ItemStoreState& state, const ItemOpenRows* open, Span wanted) {
  struct Cut {
    Span span;
    Source source;
  };
  std::vector<Cut> cuts;  // where the blocks do not hold the rows
  cuts.push_back({{kItemDawn - kItemBlockSpanTicks, state.purgedTo}, Source::Vals});
  if (state.hasHole()) cuts.push_back({{state.fillFrom, state.fillTo}, Source::Vals});
  if (open)
    cuts.push_back({{open->from, kItemNever + 1}, Source::Open});
  else
    cuts.push_back({{state.openFrom, kItemNever + 1}, Source::Vals});
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.span.from < b.span.from; });
  Spans spans;
  std::int64_t at = wanted.from;
  for (const Cut& cut : cuts) {
    const Span before{at, std::min(wanted.to, cut.span.from)};
    if (before.from < before.to) spans.blocks.push_back(before);
    const Span inside{std::max(at, cut.span.from), std::min(wanted.to, cut.span.to)};
    if (inside.from < inside.to) (cut.source == Source::Open ? spans.open : spans.vals).push_back(inside);
    at = std::max(at, cut.span.to);
  }
  if (at < wanted.to) spans.blocks.push_back({at, wanted.to});
  return spans;
}

}  // namespace

void readItemRows(FirebirdDatabase& database, Transaction transaction, const QByteArray& archiveId,
                  std::int64_t fromTicks, std::int64_t toTicks, std::vector<ItemRow>& rows, const ItemOpenRows* open) {
  rows.clear();
  if (fromTicks >= toTicks) return;
  Spans spans;
  if (itemStore::exists(database, transaction))
    spans = split(itemStore::readState(database, transaction), open, {fromTicks, toTicks});
  else
    spans.vals.push_back({fromTicks, toTicks});
  if (!spans.blocks.empty()) readBlocks(database, transaction, archiveId, spans.blocks, rows);
  for (const Span& span : spans.vals) readVals(database, transaction, archiveId, span, rows);
  for (const Span& span : spans.open)
    for (const ItemRow& row : open->rows)
      if (row.ticks >= span.from && row.ticks < span.to) rows.push_back(row);
  // Blocks, VALS and the open rows usually come in time order already; sort only when they do not.
  const auto earlier = [](const ItemRow& a, const ItemRow& b) { return a.ticks < b.ticks; };
  if (!std::is_sorted(rows.begin(), rows.end(), earlier)) std::stable_sort(rows.begin(), rows.end(), earlier);
}

}  // namespace kvel
