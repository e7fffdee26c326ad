// Writes cycles for an archive that is not there, so that they wait in the spool, says so on
// standard output and waits to be killed: the other half of the spool's kill test.
#include "archive/ArchiveWriter.h"
#include "config/Configuration.h"
#include "core/Clock.h"
#include "core/LogSink.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() != 4) return 2;
  const QString& spoolFolder = arguments[1];
  const QString& missingArchive = arguments[2];
  const int cycles = arguments[3].toInt();

  kvel::Configuration configuration;
  configuration.appendPoint(u"Линия", QByteArray("ttyS0"), 1.0f, 1);
  configuration.appendDevice(0, u"Tank", 0, 1, 0xFFFFFFFFu);
  kvel::SystemClock clock;
  kvel::NullLogSink log;
  kvel::ArchiveWriter writer(configuration, clock, log);
  writer.start(spoolFolder, 64 << 20);
  kvel::ArchiveSettings settings;
  settings.dbFileName = missingArchive;
  writer.setSettings(settings);
  writer.Connect();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    for (int code = 0; code < 32; ++code) configuration.points[0].devices[0].values[code] = static_cast<float>(cycle);
    writer.DBWriteTimer();
    // One time stamp per cycle, and a different one for each.
    const qint64 stamp = clock.utcMSecsSinceEpoch();
    while (clock.utcMSecsSinceEpoch() == stamp) {
    }
  }
  writer.waitUntilIdle();
  std::printf("spooled %lld\n", static_cast<long long>(writer.waitingRows()));
  std::fflush(stdout);
  std::getchar();
  return 0;
}
