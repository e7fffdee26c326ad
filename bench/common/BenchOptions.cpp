/*
 * Turns a benchmark's declared options and positional arguments into a QCommandLineParser, then
 * parses the running application's arguments with it; the shared builders supply common options
 * with their defaults.
 */
#include "bench/common/BenchOptions.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace kvel::bench {

BenchOption dbPeriodOption(int defaultMs) {
  return {QStringLiteral("db-period"), QStringLiteral("DB_PERIOD in ms."), QStringLiteral("MS"),
          QString::number(defaultMs)};
}

BenchOption workOption() {
  return {QStringLiteral("work"), QStringLiteral("Folder for the temporary site."), QStringLiteral("DIR"),
          QDir::tempPath()};
}

BenchOption keepOption() { return {QStringLiteral("keep"), QStringLiteral("Keep the site's folder."), {}, {}}; }

BenchOption settleOption(const QString& description) {
  return {QStringLiteral("settle"), description, QStringLiteral("S"), QStringLiteral("30")};
}

BenchOptions::BenchOptions(const BenchCommandLine& commandLine) {
  m_parser.setApplicationDescription(commandLine.description);
  m_parser.addHelpOption();
  for (const BenchOption& argument : commandLine.positional)
    m_parser.addPositionalArgument(argument.name, argument.description);
  for (const BenchOption& option : commandLine.options) {
    // An empty value name makes the option a switch, as keepOption's is.
    if (option.valueName.isEmpty())
      m_parser.addOption(QCommandLineOption(option.name, option.description));
    else
      m_parser.addOption(QCommandLineOption(option.name, option.description, option.valueName, option.defaultValue));
  }
  // process() prints the help or an error and exits on --help or an unknown option, so a
  // constructed BenchOptions always holds an accepted command line.
  m_parser.process(*QCoreApplication::instance());
}

int BenchOptions::refuse() const {
  std::fputs(qPrintable(m_parser.helpText()), stderr);
  // Exit code 2 marks a refused command line, apart from the 1 that runs return when they fail.
  return 2;
}

}  // namespace kvel::bench
