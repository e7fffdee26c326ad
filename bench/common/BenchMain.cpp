/*
 * Two mains for benchmark programs: one builds the application and parses its options before a
 * single measuring run, the other hands argv to Google Benchmark.
 */
#include "bench/common/BenchMain.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace kvel::bench {

int benchMain(int argc, char** argv, const BenchCommandLine& commandLine,
              const std::function<int(const BenchOptions&)>& run) {
  QCoreApplication app(argc, argv);
  // This must come after the application, since the options' constructor parses the arguments of
  // QCoreApplication::instance().
  const BenchOptions options(commandLine);
  return run(options);
}

int runRegisteredBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kvel::bench
