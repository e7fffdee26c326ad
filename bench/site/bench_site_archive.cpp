// bench_site_archive DIR [--cycles N] [--period MS]
// Builds, once, the archives bench_site --archive starts from: the full-capacity site's rows of
// N earlier write cycles (N x 40,960 rows) in VALS and in the store by item, ending a minute
// before now. Loaded with forced writes off, then switched on as a created archive has them.
// Leaves DIR/with-id-index.fdb (VALS_ID_DT and VALS_DT, as archives made before the writer
// kept every cycle at one second) and DIR/without-id-index.fdb (VALS_DT alone, as made now).

#include "SiteFolder.h"

#include "bench/archive/PopulatedArchive.h"
#include "bench/common/BenchMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

using namespace kvel::bench;

const QString kIdIndex = QStringLiteral("CREATE INDEX VALS_ID_DT ON VALS (ID, DT)");
const QString kDtIndex = QStringLiteral("CREATE INDEX VALS_DT ON VALS (DT)");

bool step(const char* what, const QElapsedTimer& clock, const QString& failure) {
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(failure));
    return false;
  }
  std::printf("%s done at %.0f s\n", what, clock.elapsed() / 1000.0);
  std::fflush(stdout);
  return true;
}

int run(const BenchOptions& options) {
  ArchiveShape shape{kSiteLines * kSiteDevices * kSiteCodes, options.integer(QStringLiteral("cycles")),
                     options.integer(QStringLiteral("period"))};
  if (options.positional().size() != 1 || shape.cycles <= 0 || shape.periodMs <= 0) return options.refuse();
  const QDir dir(options.positional().front());
  dir.mkpath(QStringLiteral("."));
  const QString building = dir.filePath(QStringLiteral("building.fdb"));
  const QString with = dir.filePath(QStringLiteral("with-id-index.fdb"));
  const QString without = dir.filePath(QStringLiteral("without-id-index.fdb"));
  for (const QString& file : {building, with, without}) QFile::remove(file);
  const QDateTime now = QDateTime::currentDateTime();
  shape.start = now.addMSecs(-60000 - static_cast<qint64>(shape.cycles) * shape.periodMs);
  shape.start.setTime(QTime(shape.start.time().hour(), shape.start.time().minute(), shape.start.time().second()));

  QElapsedTimer clock;
  clock.start();
  std::printf("%lld rows from %s\n", static_cast<long long>(shape.rows()),
              qPrintable(shape.start.toString(Qt::ISODate)));
  if (!step("VALS", clock, loadArchive(building, shape, 7200))) return 1;
  if (!step("ITEM_BLOCKS", clock, loadItemBlocks(building, shape))) return 1;
  if (!step("VALS_DT", clock, finishArchive(building, {kDtIndex}))) return 1;
  if (!step("copy", clock, QFile::copy(building, without) ? QString() : QStringLiteral("cannot copy to ") + without))
    return 1;
  if (!step("forced writes off", clock, setForcedWrites(building, false)) ||
      !step("VALS_ID_DT", clock, finishArchive(building, {kIdIndex})))
    return 1;
  return step("rename", clock, QFile::rename(building, with) ? QString() : QStringLiteral("cannot rename to ") + with)
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return benchMain(argc, argv,
                   {QStringLiteral("Builds the populated archives bench_site starts from."),
                    {{QStringLiteral("cycles"), QStringLiteral("Earlier write cycles."), QStringLiteral("N"),
                      QStringLiteral("1000")},
                     {QStringLiteral("period"), QStringLiteral("Their period in ms."), QStringLiteral("MS"),
                      QStringLiteral("1000")}},
                    {{QStringLiteral("dir"), QStringLiteral("Folder for the archives."), {}, {}}}},
                   run);
}
