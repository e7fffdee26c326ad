#pragma once

#include <QString>

namespace kvel {

// Creates an archive file with the table VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION,
// in that order) and its index. Throws DatabaseError with the library's text.
void createArchive(const QString& fileName, const QString& userName, const QString& password);

}  // namespace kvel
