// The log written from the main thread and the OPC UA endpoint's thread at once.
#include "app/DiagnosticLog.h"
#include "core/Win1251.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TempFolder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace kvel {
namespace {

TEST(DiagnosticLogThreads, LinesFromTwoThreadsNeverInterleaveAndCloseEndsThemCleanly) {
  test::TempFolder folder;
  test::ScriptedOperator op;
  const test::ManualClock clock;
  DiagnosticLog log(clock);
  ASSERT_TRUE(log.open(folder.path(), op));
  const QString path = log.filePath();
  constexpr int kLines = 2000;
  const auto writer = [&log](const QString& name) {
    for (int n = 0; n < kLines; ++n) log.writeLine(QStringLiteral("%1 строка %2").arg(name).arg(n));
  };
  std::thread endpoint(writer, QStringLiteral("OPC UA"));
  writer(QStringLiteral("main"));
  // The other thread may still be writing: its lines after this are lost, never half written.
  log.close();
  endpoint.join();

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  ASSERT_GE(lines.size(), kLines + 2);
  EXPECT_TRUE(lines.last().isEmpty());
  int main = 0;
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    const QString line = fromWin1251(lines[i]);
    const bool whole =
        line.startsWith(QStringLiteral("29/3/2011 8:7:6.45 - ")) &&
        (line.contains(QStringLiteral(" - main строка ")) || line.contains(QStringLiteral(" - OPC UA строка ")));
    ASSERT_TRUE(whole) << line.toStdString();
    main += line.contains(QStringLiteral(" - main строка ")) ? 1 : 0;
  }
  EXPECT_EQ(main, kLines);
}

}  // namespace
}  // namespace kvel
