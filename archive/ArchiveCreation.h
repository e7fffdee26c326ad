#pragma once

#include <QString>

namespace kvel {

// Pages of 16 KB: with forced writes every written page is one synchronous disk write, and
// a write cycle writes about half as many of them as with 8 KB pages.
inline constexpr int kArchivePageSize = 16384;

// Creates an archive file with the table VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION,
// in that order) and its index. Throws DatabaseError with the library's text.
void createArchive(const QString& fileName, const QString& userName, const QString& password);

}  // namespace kvel
