#include "archive/ItemRowReader.h"

#include "archive/FirebirdStatement.h"
#include "archive/FirebirdTime.h"
#include "archive/ItemStore.h"

#include <algorithm>
#include <utility>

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

// An item's rows to be read: where from, and its rows so far.
struct ItemPlan {
  ItemRowsRead* item;
  Spans spans;
};

constexpr std::size_t kItemsPerStatement = 32;

// One item's blocks are those that begin in [from - span, to) and end at or after from.
QByteArray blocksSelect(std::size_t items) {
  QByteArray where;
  QByteArray plan;
  for (std::size_t i = 0; i < items; ++i) {
    where += (i ? " OR " : "") + QByteArray("(ID = CAST(? AS CHAR(6)) AND T0 >= ? AND T0 < ? AND T1 >= ?)");
    plan += (i ? ", " : "") + QByteArray("ITEM_BLOCKS_ID_T0");
  }
  // The index on T0 alone would take every item's blocks of the range.
  return "SELECT ID, T0, R FROM ITEM_BLOCKS WHERE " + where + " PLAN (ITEM_BLOCKS INDEX (" + plan + "))";
}

// The rows of the blocks of up to kItemsPerStatement items, those in one of each item's block
// spans only. One statement for all: the engine fetches the blocks in the order they lie in
// the file, where one statement an item would seek back and forth across it.
void readBlocks(FirebirdDatabase& database, Transaction transaction, ItemPlan* plans, std::size_t count) {
  // Run for every trend read: prepared once for each number of items.
  FirebirdStatement& select = database.prepared(transaction, blocksSelect(count));
  for (std::size_t i = 0; i < count; ++i) {
    const QByteArray& id = plans[i].item->id;
    const std::vector<Span>& spans = plans[i].spans.blocks;
    const auto at = static_cast<unsigned>(4 * i);
    select.requireType(at, SQL_TEXT);
    select.setChar(at, id.constData(), static_cast<unsigned>(id.size()));
    select.setTimestamp(at + 1, iscTimestampOfTicks(spans.front().from - kItemBlockSpanTicks));
    select.setTimestamp(at + 2, iscTimestampOfTicks(spans.back().to));
    select.setTimestamp(at + 3, iscTimestampOfTicks(spans.front().from));
  }
  select.fetchEach([&](const FirebirdRow& row) {
    QByteArrayView id = row.bytes(0);
    while (id.endsWith(' ')) id.chop(1);  // CHAR pads a shorter ID
    // An item charted twice is asked for twice; the engine gives its blocks once.
    for (ItemPlan* plan = plans; plan != plans + count; ++plan) {
      if (plan->item->id != id) continue;
      std::vector<ItemRow>& rows = plan->item->rows;
      const std::vector<Span>& spans = plan->spans.blocks;
      const auto first = static_cast<std::ptrdiff_t>(rows.size());
      unpackItemRows(row.bytes(2), ticksOfIscTimestamp(row.timestamp(1)), rows);
      rows.erase(std::remove_if(rows.begin() + first, rows.end(),
                                [&spans](const ItemRow& r) {
                                  return std::none_of(spans.begin(), spans.end(), [&r](const Span& span) {
                                    return r.ticks >= span.from && r.ticks < span.to;
                                  });
                                }),
                 rows.end());
    }
  });
}

}  // namespace

void readItemsRows(FirebirdDatabase& database, Transaction transaction, std::int64_t fromTicks, std::int64_t toTicks,
                   std::vector<ItemRowsRead>& items) {
  for (ItemRowsRead& item : items) item.rows.clear();
  if (fromTicks >= toTicks || items.empty()) return;
  const bool stored = itemStore::exists(database, transaction);
  const ItemStoreState state = stored ? itemStore::readState(database, transaction) : ItemStoreState{};
  std::vector<ItemPlan> plans;
  plans.reserve(items.size());
  for (ItemRowsRead& item : items) {
    ItemPlan& plan = plans.emplace_back(ItemPlan{&item, {}});
    if (stored)
      plan.spans = split(state, item.open, {fromTicks, toTicks});
    else
      plan.spans.vals.push_back({fromTicks, toTicks});
  }
  const auto blocksEnd =
      std::partition(plans.begin(), plans.end(), [](const ItemPlan& plan) { return !plan.spans.blocks.empty(); });
  const auto fromBlocks = static_cast<std::size_t>(blocksEnd - plans.begin());
  for (std::size_t first = 0; first < fromBlocks; first += kItemsPerStatement)
    readBlocks(database, transaction, plans.data() + first, std::min(kItemsPerStatement, fromBlocks - first));
  const auto earlier = [](const ItemRow& a, const ItemRow& b) { return a.ticks < b.ticks; };
  for (const ItemPlan& plan : plans) {
    std::vector<ItemRow>& rows = plan.item->rows;
    for (const Span& span : plan.spans.vals) readVals(database, transaction, plan.item->id, span, rows);
    for (const Span& span : plan.spans.open)
      for (const ItemRow& row : plan.item->open->rows)
        if (row.ticks >= span.from && row.ticks < span.to) rows.push_back(row);
    // Blocks, VALS and the open rows usually come in time order already; sort only when they do not.
    if (!std::is_sorted(rows.begin(), rows.end(), earlier)) std::stable_sort(rows.begin(), rows.end(), earlier);
  }
}

void readItemRows(FirebirdDatabase& database, Transaction transaction, const QByteArray& archiveId,
                  std::int64_t fromTicks, std::int64_t toTicks, std::vector<ItemRow>& rows, const ItemOpenRows* open) {
  std::vector<ItemRowsRead> items{{archiveId, open, std::move(rows)}};
  readItemsRows(database, transaction, fromTicks, toTicks, items);
  rows = std::move(items.front().rows);
}

}  // namespace kvel
