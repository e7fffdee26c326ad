#include "app/KvelApplication.h"

#include <cstdio>
#include <exception>

namespace kvel {

KvelApplication::KvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KvelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    reportEscapedException(error.what());
  } catch (...) {
    reportEscapedException("unknown exception");
  }
  QCoreApplication::exit(kFailureExitCode);
  return false;
}

void reportEscapedException(const char* what) { std::fprintf(stderr, "kvel: %s\n", what); }

}  // namespace kvel
