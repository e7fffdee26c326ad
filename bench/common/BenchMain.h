#pragma once

#include "bench/common/BenchOptions.h"

#include <functional>

namespace kvel::bench {

// The main of a benchmark program that measures once: the application, its command line
// parsed, then `run`, whose result is the exit code.
int benchMain(int argc, char** argv, const BenchCommandLine& commandLine,
              const std::function<int(const BenchOptions&)>& run);

// The main of a program of registered benchmarks, run while the caller's application lives (a
// widget benchmark needs a QApplication, the others a QCoreApplication).
int runRegisteredBenchmarks(int argc, char** argv);

}  // namespace kvel::bench
