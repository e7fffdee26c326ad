#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <vector>

namespace kvel::bench {

// One option of a benchmark program: with a value name it takes a value (the default when not
// given), without one it is a switch.
struct BenchOption {
  QString name;
  QString description;
  QString valueName;
  QString defaultValue;
};

// The options the site benchmarks share.
BenchOption dbPeriodOption(int defaultMs);
BenchOption workOption();
BenchOption keepOption();
BenchOption settleOption(const QString& description);

// What a benchmark program that measures once accepts.
struct BenchCommandLine {
  QString description;
  std::vector<BenchOption> options;
  std::vector<BenchOption> positional = {};  // their value names are not used
};

// The command line parsed: the options' values, and the help on stderr when a value is out of
// range.
class BenchOptions {
 public:
  // Parses the application's arguments; --help or an unknown option ends the program here.
  explicit BenchOptions(const BenchCommandLine& commandLine);

  QString text(const QString& name) const { return m_parser.value(name); }
  double number(const QString& name) const { return text(name).toDouble(); }
  int integer(const QString& name) const { return text(name).toInt(); }
  bool isSet(const QString& name) const { return m_parser.isSet(name); }
  QStringList positional() const { return m_parser.positionalArguments(); }

  // Prints the help on stderr; returns the exit code of a command line refused.
  int refuse() const;

 private:
  QCommandLineParser m_parser;
};

}  // namespace kvel::bench
