/*
 * Converts between the archive writer's table of newest rows and the channel messages for them. On
 * the server, answerNewestRows builds one answer item for each requested id, in the order the ids
 * were requested. On the window's side, openRowsOf turns an answered item back into the
 * ItemOpenRows a reader uses.
 */
#include "app/attach/NewestRowsAnswers.h"

namespace kvel {

static_assert(kItemBlockRows <= static_cast<std::size_t>(channel::kMaxNewestRows),
              "an open block must fit in an answer");

channel::NewestRowsAnswer answerNewestRows(const NewestItemRows& table, const channel::NewestRowsRequest& request) {
  channel::NewestRowsAnswer answer{request.requestId, {}};
  answer.items.reserve(request.ids.size());
  for (const QByteArray& id : request.ids) {
    // The item is added before the lookup, so answer.items has one entry for every id in
    // request.ids, at the same index; an item skipped below keeps its default fields.
    channel::NewestItem& item = answer.items.emplace_back();
    const std::optional<ItemOpenRows> open = table.take(request.dbFileName, id);
    // An item the table has nothing for, or one with more rows than a message may carry, is not
    // marked known, and openRowsOf gives nothing for it.
    if (!open || open->rows.size() > static_cast<std::size_t>(channel::kMaxNewestRows)) continue;
    item.known = true;
    item.from = open->from;
    item.rows.reserve(open->rows.size());
    for (const ItemRow& row : open->rows) item.rows.push_back({row.ticks, row.value});
  }
  return answer;
}

std::optional<ItemOpenRows> openRowsOf(const channel::NewestItem& item) {
  if (!item.known) return std::nullopt;
  ItemOpenRows open;
  open.from = item.from;
  open.rows.reserve(item.rows.size());
  for (const channel::NewestRow& row : item.rows) open.rows.push_back({row.ticks, row.value});
  return open;
}

}  // namespace kvel
