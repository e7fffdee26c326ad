#pragma once

#include <QString>

namespace kvel {

// Pages of 16 KB: with forced writes every written page is one synchronous disk write, and
// a write cycle writes about half as many of them as with 8 KB pages.
inline constexpr int kArchivePageSize = 16384;

// Whether VALS gets the index on (ID, DT) as well as the one on DT. The program reads by item
// from the store by item; the index only speeds report tools that look VALS up by ID, and a
// write cycle dirties one of its pages per ID once VALS is large.
enum class ValsIdIndex { Without, With };

// Creates an archive file with the table VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION,
// in that order), its indexes and the store by item beside it (ItemStore.h). Throws DatabaseError with the library's
// text. Forced writes keep the file sound through a power cut; without them a full-capacity write cycle is many times
// faster, and the last seconds before a crash may be lost or the file damaged.
void createArchive(const QString& fileName, const QString& userName, const QString& password, bool forcedWrites = true,
                   ValsIdIndex idIndex = ValsIdIndex::Without);

}  // namespace kvel
