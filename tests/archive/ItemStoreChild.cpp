// Writes a cycle a transaction to an archive, a second apart in wall-clock time, says
// "committed" after each and goes on until it is killed: the other half of the store's kill test.
#include "archive/ArchiveDatabase.h"
#include "core/LogSink.h"
#include "tests/archive/ItemStoreRows.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() != 4) return 2;
  const std::int64_t startMs = arguments[2].toLongLong();
  const int items = arguments[3].toInt();
  kvel::NullLogSink log;
  kvel::ArchiveDatabase archive(log);
  kvel::ArchiveSettings settings;
  settings.dbFileName = arguments[1];
  settings.dbUserName = kvel::test::kItemUser;
  settings.dbPassword = kvel::test::kItemPassword;
  archive.setSettings(settings);
  if (!archive.Connect(startMs)) return 3;
  for (std::int64_t cycle = 0;; ++cycle) {
    if (archive.write({kvel::test::itemCycle(startMs + cycle * 1000, items)}) !=
        kvel::ArchiveDatabase::Written::Committed)
      return 4;
    std::printf("committed %lld\n", static_cast<long long>(cycle));
    std::fflush(stdout);
  }
}
