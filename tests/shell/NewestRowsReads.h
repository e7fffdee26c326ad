#pragma once

#include "archive/ArchiveSettings.h"
#include "archive/TrendQuery.h"

#include <QString>

#include <vector>

namespace kvel::test {

// Every row of one ID in VALS, in time order, over an attachment of the test's own.
std::vector<TrendRow> valsRows(const ArchiveSettings& archive, const QString& id);
// All the rows of one ID through `query`, on a thread of its own as the charts read, while this
// thread (the channel's) goes on with its events.
bool readAsTheCharts(TrendQuery& query, const ArchiveSettings& archive, const QString& id, std::vector<TrendRow>& rows);
// `rows` begins with `head`, row for row.
bool startsWith(const std::vector<TrendRow>& rows, const std::vector<TrendRow>& head);

}  // namespace kvel::test
