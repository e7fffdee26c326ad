/*
 * Provides helpers for archive tests. One reads an ID's rows straight from the database, another
 * reads them through a TrendQuery on a worker thread while the caller keeps processing events, and
 * a third checks that one row list begins with another.
 */
#include "tests/shell/NewestRowsReads.h"

#include "archive/FirebirdDatabase.h"
#include "archive/WallTime.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <thread>

namespace kvel::test {

std::vector<TrendRow> valsRows(const ArchiveSettings& archive, const QString& id) {
  FirebirdDatabase database;
  database.attach(archive.dbFileName, archive.dbUserName, archive.dbPassword);
  database.start(FirebirdDatabase::Transaction::TR);
  std::vector<TrendRow> rows;
  database.select(FirebirdDatabase::Transaction::TR,
                  "SELECT DT, V FROM VALS WHERE ID = '" + id.toLatin1() + "' ORDER BY DT", rows);
  database.detach();
  return rows;
}

bool readAsTheCharts(TrendQuery& query, const ArchiveSettings& archive, const QString& id,
                     std::vector<TrendRow>& rows) {
  // The range ends one day (86,400,000 ms) after now, so every row written so far falls inside it.
  const TrendItemRange all{id, 0, true, wallMsecsOf(QDateTime::currentDateTime()) + 86400000};
  std::atomic<bool> done{false};
  bool read = false;
  std::thread reader([&] {
    read = query.readItem(archive, all, rows);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  reader.join();
  return read;
}

bool startsWith(const std::vector<TrendRow>& rows, const std::vector<TrendRow>& head) {
  return head.size() <= rows.size() &&
         std::equal(head.begin(), head.end(), rows.begin(), [](const TrendRow& a, const TrendRow& b) {
           // Rows match on time and value only.
           return a.wallMsecs == b.wallMsecs && a.value == b.value;
         });
}

}  // namespace kvel::test
