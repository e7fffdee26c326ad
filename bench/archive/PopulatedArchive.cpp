/*
 * Builds benchmark archive files. loadArchive creates table VALS and fills it inside the engine in
 * chunked EXECUTE BLOCK transactions with forced writes off. loadItemBlocks adds the same rows to
 * the store by item. finishArchive builds indexes and turns forced writes back on. keptArchive
 * runs these steps in order under a temporary name and renames the file only on success, so a
 * later run can reuse it. Each step returns an empty text on success or the reason it failed.
 */
#include "PopulatedArchive.h"

#include "archive/ArchiveBatch.h"
#include "archive/ArchiveCreation.h"
#include "archive/FirebirdDatabase.h"
#include "archive/FirebirdTime.h"
#include "archive/ItemStore.h"
#include "archive/WallTime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <random>

namespace kvel::bench {
namespace {

using Transaction = FirebirdDatabase::Transaction;

const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("vaultpass");
// Each chunk is its own transaction. The time of the first chunk is used to project the whole
// load.
constexpr qint64 kRowsPerChunk = 500000;

// One EXECUTE BLOCK inserting rows [first, last) of the shape.
QByteArray loadBlock(const ArchiveShape& shape, qint64 first, qint64 last) {
  // Row i belongs to parameter k = i mod parameters. Its ID is six hex characters taken from bit
  // fields of k. Its time is start plus periodMs for each cycle i / parameters. Its V steps
  // through 997 values of 0.25.
  return QStringLiteral(
             "EXECUTE BLOCK AS\n"
             "DECLARE i BIGINT = %1;\n"
             "DECLARE k INTEGER;\n"
             "DECLARE t TIMESTAMP = '%3';\n"
             "DECLARE h CHAR(16) = '0123456789ABCDEF';\n"
             "BEGIN\n"
             "  WHILE (i < %2) DO BEGIN\n"
             "    k = MOD(i, %4);\n"
             "    INSERT INTO VALS VALUES (\n"
             "      SUBSTRING(:h FROM BIN_SHR(:k, 16) + 1 FOR 1) || SUBSTRING(:h FROM BIN_AND(BIN_SHR(:k, 12), 15) + 1 "
             "FOR 1) ||\n"
             "      SUBSTRING(:h FROM BIN_AND(BIN_SHR(:k, 9), 7) + 1 FOR 1) || SUBSTRING(:h FROM BIN_AND(BIN_SHR(:k, "
             "5), 15) + 1 FOR 1) ||\n"
             "      SUBSTRING(:h FROM BIN_AND(BIN_SHR(:k, 4), 1) + 1 FOR 1) || SUBSTRING(:h FROM BIN_AND(:k, 15) + 1 "
             "FOR 1),\n"
             "      DATEADD(%5 * (:i / %4) MILLISECOND TO :t), MOD(:i, 997) * 0.25);\n"
             "    i = i + 1;\n"
             "  END\n"
             "END")
      .arg(first)
      .arg(last)
      .arg(shape.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
      .arg(shape.parameters)
      .arg(shape.periodMs)
      .toLatin1();
}

}  // namespace

std::unique_ptr<Configuration> fullConfiguration() {
  auto configuration = std::make_unique<Configuration>();
  // The fixed seed gives the same values on every run.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> values(-100.0f, 1000.0f);
  for (int p = 0; p < kMaxPoints; ++p) {
    configuration->appendPoint(u"Линия", QByteArray("ttyS0"), 1.0f, 1);
    for (int d = 0; d < kMaxDevices; ++d) {
      configuration->appendDevice(p, u"Tank", 0, static_cast<std::uint8_t>(d + 1), 0xFFFFFFFFu);
      for (float& value : configuration->points[p].devices[d].values) value = values(random);
    }
  }
  return configuration;
}

QString setForcedWrites(const QString& path, bool on) {
  QProcess gfix;
  gfix.start(QStringLiteral("gfix"), {QStringLiteral("-write"), on ? QStringLiteral("sync") : QStringLiteral("async"),
                                      QStringLiteral("-user"), kUser, QStringLiteral("-password"), kPassword, path});
  // A run past 60 s or a nonzero exit returns gfix's error output.
  if (!gfix.waitForFinished(60000) || gfix.exitCode() != 0)
    return QStringLiteral("gfix failed: ") + QString::fromLocal8Bit(gfix.readAllStandardError());
  return {};
}

QString loadArchive(const QString& path, const ArchiveShape& shape, int limitSeconds) {
  try {
    FirebirdDatabase database;
    database.create(path, kUser, kPassword, kArchivePageSize);
    database.start(Transaction::TW);
    database.execute(Transaction::TW, "CREATE TABLE VALS (ID CHAR(6), DT TIMESTAMP, V DOUBLE PRECISION)");
    database.commit(Transaction::TW);
    // The attachment is dropped while gfix, a separate process, changes the header, and is opened
    // again afterwards.
    database.detach();
    if (QString failed = setForcedWrites(path, false); !failed.isEmpty()) return failed;

    database.attach(path, kUser, kPassword);
    QElapsedTimer clock;
    clock.start();
    for (qint64 first = 0; first < shape.rows(); first += kRowsPerChunk) {
      database.start(Transaction::TW);
      database.execute(Transaction::TW, loadBlock(shape, first, std::min(first + kRowsPerChunk, shape.rows())));
      database.commit(Transaction::TW);
      if (first == 0) {
        // For example, a first chunk taking 2 s of a 17,280,000-row shape projects 2 × 34.56 ≈ 69
        // s.
        const double projected = clock.elapsed() / 1000.0 * shape.rows() / kRowsPerChunk;
        if (projected > limitSeconds)
          return QStringLiteral("building %1 rows would take about %2 s").arg(shape.rows()).arg(qRound(projected));
      }
    }
  } catch (const DatabaseError& error) {
    return error.text();
  }
  return {};
}

// The rows of loadBlock() again, item by item: row i is cycle i / parameters of item i % parameters.
QString loadItemBlocks(const QString& path, const ArchiveShape& shape) {
  try {
    FirebirdDatabase database;
    database.attach(path, kUser, kPassword);
    itemStore::create(database);
    itemStore::BlockInserts inserts;
    // Times are wall-clock ticks, so each cycle adds periodMs × kTicksPerMs to the start.
    const std::int64_t startTicks = wallMsecsOf(shape.start) * kTicksPerMs;
    const auto ticksOf = [&shape, startTicks](qint64 cycle) {
      return startTicks + cycle * shape.periodMs * kTicksPerMs;
    };
    std::vector<ItemRow> rows;
    // One transaction per block of cycles, holding every parameter's rows for those cycles.
    for (qint64 first = 0; first < shape.cycles; first += static_cast<qint64>(kItemBlockRows)) {
      const qint64 last = std::min<qint64>(first + static_cast<qint64>(kItemBlockRows), shape.cycles);
      database.start(Transaction::TW);
      for (int k = 0; k < shape.parameters; ++k) {
        char id[6];
        fillArchiveId(id, k >> 12, (k >> 5) & 127, k & 31);
        rows.clear();
        for (qint64 cycle = first; cycle < last; ++cycle)
          rows.push_back({ticksOf(cycle), static_cast<double>((cycle * shape.parameters + k) % 997) * 0.25});
        inserts.insert(database, Transaction::TW, id, rows.data(), rows.size());
      }
      database.commit(Transaction::TW);
    }
    // Every row is in a block and nothing is open: a writer starts its blocks after the last row.
    database.start(Transaction::TW);
    // The state starts at the end of the last cycle, so new blocks begin after every loaded row.
    itemStore::writeState(database, Transaction::TW, {ticksOf(shape.cycles), 0, 0, kItemDawn});
    database.commit(Transaction::TW);
  } catch (const DatabaseError& error) {
    return error.text();
  }
  return {};
}

QString finishArchive(const QString& path, const QStringList& indexes) {
  try {
    FirebirdDatabase database;
    database.attach(path, kUser, kPassword);
    for (const QString& index : indexes) {
      database.start(Transaction::TW);
      database.execute(Transaction::TW, index.toLatin1());
      database.commit(Transaction::TW);
    }
  } catch (const DatabaseError& error) {
    return error.text();
  }
  // Forced writes are turned on only once every index is built; an index failure returns before
  // this.
  return setForcedWrites(path, true);
}

QString keptArchive(const QString& name, const ArchiveShape& shape, int limitSeconds, QString& failure) {
  // Static, so the folder and any archive built in it last until the program exits.
  static QTemporaryDir scratch;
  const QString kept = qEnvironmentVariable("KVEL_BENCH_ARCHIVES");
  const QString folder = kept.isEmpty() ? scratch.path() : kept;
  const QString path = QDir(folder).filePath(name);
  // An existing file is returned as it is. The name alone decides, and the shape is not checked.
  if (QFile::exists(path)) return path;
  QDir().mkpath(folder);
  // The build runs under a separate name, so an interrupted build never leaves a file that the
  // exists check above would accept.
  const QString building = path + QStringLiteral(".building");
  QFile::remove(building);
  failure = loadArchive(building, shape, limitSeconds);
  if (failure.isEmpty())
    failure = finishArchive(building, {QStringLiteral("CREATE INDEX VALS_ID_DT ON VALS (ID, DT)"),
                                       QStringLiteral("CREATE INDEX VALS_DT ON VALS (DT)")});
  if (failure.isEmpty() && !QFile::rename(building, path)) failure = QStringLiteral("cannot name ") + path;
  if (failure.isEmpty()) return path;
  // The partial file is removed; the empty return with `failure` set tells the caller.
  QFile::remove(building);
  return {};
}

bool dropFromPageCache(const QString& path) {
  const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (file < 0) return false;
  // Dirty pages are flushed first, since they would not be dropped. Offset 0 with length 0 covers
  // the whole file.
  const bool dropped = ::fdatasync(file) == 0 && ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(file);
  return dropped;
}

}  // namespace kvel::bench
