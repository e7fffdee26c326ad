#pragma once

#include "archive/NewestItemRows.h"
#include "remote/ChannelMessages.h"

#include <optional>

namespace kvel {

// The server's answer to a window's request: each item's rows as the writer's table has them
// now. An item the table cannot give in full is answered unknown.
channel::NewestRowsAnswer answerNewestRows(const NewestItemRows& table, const channel::NewestRowsRequest& request);
// An answered item as a reader takes it; nothing for one the server did not know.
std::optional<ItemOpenRows> openRowsOf(const channel::NewestItem& item);

}  // namespace kvel
