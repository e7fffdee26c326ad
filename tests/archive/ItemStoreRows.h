#pragma once

#include "archive/ArchiveBatch.h"
#include "archive/FirebirdDatabase.h"
#include "archive/ItemBlock.h"
#include "archive/NewestItemRows.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kvel::test {

inline const QString kItemUser = QStringLiteral("SYSDBA");
inline const QString kItemPassword = QStringLiteral("vaultpass");

// One write cycle of `items` items ("0000" and the item number) at a wall-clock time; the
// values vary with the time and every seventh row of a cycle carries the no-value marker.
ArchiveBatch itemCycle(std::int64_t wallMsecs, int items);

// An item's rows of [from, to) in ticks, by DT and then V: as VALS holds them, and as the
// store by item answers.
std::vector<ItemRow> valsRows(const QString& path, const QByteArray& id, std::int64_t from, std::int64_t to);
// With `newest`, the item's newest rows are taken from it where it serves them.
std::vector<ItemRow> storeRows(const QString& path, const QByteArray& id, std::int64_t from, std::int64_t to,
                               const NewestItemRows* newest = nullptr);

// The items of `ids` read together, each one's rows as storeRows gives them.
std::vector<std::vector<ItemRow>> storeRowsTogether(const QString& path, const std::vector<QByteArray>& ids,
                                                    std::int64_t from, std::int64_t to,
                                                    const NewestItemRows* newest = nullptr);
// How many records a table holds.
int tableRows(const QString& path, const QByteArray& table);

}  // namespace kvel::test
