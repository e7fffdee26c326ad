#pragma once

#include "config/Configuration.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace kvel::bench {

// Rows as the write cycle leaves them: `cycles` cycles, `periodMs` apart from `start`, each
// with one row per parameter; parameters are numbered as a full configuration numbers them
// (32 codes per device, 128 devices per point).
struct ArchiveShape {
  int parameters = 0;
  int cycles = 0;
  int periodMs = 5000;
  QDateTime start = QDateTime(QDate(2011, 1, 3), QTime(0, 0));

  qint64 rows() const { return static_cast<qint64>(parameters) * cycles; }
  QDateTime end() const { return start.addMSecs(static_cast<qint64>(cycles) * periodMs); }
};

// Every parameter a configuration can watch (10 points x 128 devices x 32 codes), with values.
std::unique_ptr<Configuration> fullConfiguration();

// Creates an archive file with the table VALS holding the rows of `shape`, loaded inside the
// engine with forced writes off. Returns an empty text, or why it gave up: a load projected
// to take longer than `limitSeconds` is not carried on.
QString loadArchive(const QString& path, const ArchiveShape& shape, int limitSeconds);

// Adds the store by item to a loaded archive, holding every row of `shape` in closed blocks.
QString loadItemBlocks(const QString& path, const ArchiveShape& shape);

// Builds the indexes on a loaded archive and turns forced writes on, as a created archive has.
QString finishArchive(const QString& path, const QStringList& indexes);

// Forced writes on or off in the file's header, as gfix sets them.
QString setForcedWrites(const QString& path, bool on);

// The file of an archive of `shape` with the indexes a created archive has, loaded and finished
// at the first call. It is named `name` in the folder KVEL_BENCH_ARCHIVES names, where later
// runs find it again (built ones only: it is moved there when done), or in a temporary folder
// when that is not set. Empty, with `failure` saying why, when it could not be built.
QString keptArchive(const QString& name, const ArchiveShape& shape, int limitSeconds, QString& failure);

// A day of a full-capacity site: 1,000 parameters written every 5 s (17,280,000 rows). The
// history and the charts benchmarks share its file.
inline const ArchiveShape kSiteDay{1000, 17280};
inline const QString kSiteDayName = QStringLiteral("site-day-1000x17280.fdb");

// Drops the file's pages from the system's page cache (posix_fadvise DONTNEED), so that the
// next read of them comes from the disk; an attachment still open keeps its own page cache.
bool dropFromPageCache(const QString& path);

}  // namespace kvel::bench
