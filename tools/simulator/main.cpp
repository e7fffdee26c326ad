// kvel-gauge-sim: gauges on a serial line, for runs and tests without the hardware.
// Prints the device path to open on its first line of output, then answers requests; one
// command a line on standard input changes the behaviour while it runs (see GaugeSimulator.h)
// and is answered with "ok" or "error: ...".

#include "tools/simulator/GaugeLine.h"
#include "tools/simulator/GaugeSimulator.h"
#include "tools/simulator/RequestTimes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using kvel::sim::GaugeLine;
using kvel::sim::GaugeSimulator;

// Flushes at once so a program reading the output sees the path and each reply without waiting for
// a buffer to fill.
void printLine(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Standard input arrives in pieces; commands are whole lines.
class CommandReader {
 public:
  explicit CommandReader(GaugeSimulator& simulator) : m_simulator(simulator) {
    QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { readAvailable(); });
  }

 private:
  // One read per notification; bytes after the last newline wait in m_pending for the next chunk.
  void readAvailable() {
    char chunk[512];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // End of input or a read error turns the notifier off so it stops firing; the line keeps being
    // served.
    if (n <= 0) {
      m_notifier.setEnabled(false);
      return;
    }
    m_pending.append(chunk, n);
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
      const QString line = QString::fromLocal8Bit(m_pending.left(end)).trimmed();
      // The line and its newline are removed before executing, so the loop goes on to the next
      // one.
      m_pending.remove(0, end + 1);
      if (!line.isEmpty()) printLine(m_simulator.execute(line));
    }
  }

  GaugeSimulator& m_simulator;
  QSocketNotifier m_notifier{STDIN_FILENO, QSocketNotifier::Read};
  QByteArray m_pending;
};

int run(QCoreApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Gauges answering on a pseudo-terminal or a serial device."));
  parser.addHelpOption();
  const QCommandLineOption port(QStringLiteral("port"),
                                QStringLiteral("Serve this device instead of a new pseudo-terminal."),
                                QStringLiteral("path"));
  const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Make a symbolic link to the pseudo-terminal."),
                                QStringLiteral("path"));
  const QCommandLineOption device(
      QStringLiteral("device"),
      QStringLiteral("A gauge: ADDR [const BASE | ramp BASE STEP | sine BASE AMPLITUDE PERIOD_S]."),
      QStringLiteral("gauge"));
  const QCommandLineOption record(QStringLiteral("record"),
                                  QStringLiteral("Append \"<monotonic ms> <address>\" to this file for every request."),
                                  QStringLiteral("path"));
  const QCommandLineOption command(QStringLiteral("do"), QStringLiteral("A command, as on standard input."),
                                   QStringLiteral("command"));
  parser.addOptions({port, link, device, record, command});
  parser.process(app);

  GaugeSimulator simulator;
  QStringList commands;
  // Gauges from --device run before the --do commands, so a command may use a gauge set up on the
  // command line; the first failure exits with code 2.
  for (const QString& gauge : parser.values(device)) commands.append(QStringLiteral("device ") + gauge);
  commands.append(parser.values(command));
  for (const QString& line : commands) {
    const QString reply = simulator.execute(line);
    if (reply != QLatin1String("ok")) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(line), qPrintable(reply));
      return 2;
    }
  }

  std::unique_ptr<GaugeLine> line;
  std::unique_ptr<kvel::sim::RequestRecorder> recorder;
  try {
    if (parser.isSet(record)) {
      recorder = std::make_unique<kvel::sim::RequestRecorder>(parser.value(record));
      // The observer reaches the recorder through the local pointer, which lives until run
      // returns.
      simulator.setRequestObserver([&recorder](std::uint8_t address) { recorder->record(address); });
    }
    line = parser.isSet(port) ? std::make_unique<GaugeLine>(parser.value(port)) : std::make_unique<GaugeLine>();
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  if (parser.isSet(link)) {
    const QString linkPath = parser.value(link);
    // Any old file at the link path is removed first, since QFile::link does not overwrite one.
    QFile::remove(linkPath);
    if (!QFile::link(line->path(), linkPath)) {
      std::fprintf(stderr, "cannot link %s\n", qPrintable(linkPath));
      return 1;
    }
  }

  QElapsedTimer started;
  started.start();
  // Bytes from the master arrive here; seconds since startup drive the sine models.
  QSocketNotifier lineReadable(line->descriptor(), QSocketNotifier::Read);
  QObject::connect(&lineReadable, &QSocketNotifier::activated, [&] {
    std::uint8_t bytes[512];
    const ssize_t n = ::read(line->descriptor(), bytes, sizeof bytes);
    if (n <= 0) return;
    const double elapsed = static_cast<double>(started.elapsed()) / 1000.0;
    for (const kvel::sim::Reply& reply : simulator.receive(bytes, static_cast<std::size_t>(n), elapsed)) {
      // Zero-delay pieces go out at once; the others go out on precise single-shot timers, each
      // holding its own copy of the bytes.
      if (reply.delayMs == 0)
        line->write(reply.bytes);
      else
        QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, &app, [&line, bytes = reply.bytes] { line->write(bytes); });
    }
  });
  // Standard-input commands are read only from here on, once the line is open.
  CommandReader commandReader(simulator);
  // Printed before the event loop starts, so the path comes before any command reply.
  printLine(line->path());
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kvel-gauge-sim"));
  return run(app);
}
