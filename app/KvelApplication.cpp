#include "app/KvelApplication.h"

#include <cstdio>
#include <exception>

namespace kvel {

KvelApplication::KvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KvelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("unknown exception");
  }
  return false;
}

void KvelApplication::report(const char* what) {
  reportEscapedException(what);
  if (m_showError) m_showError(QString::fromLocal8Bit(what));
}

void reportEscapedException(const char* what) { std::fprintf(stderr, "kvel: %s\n", what); }

}  // namespace kvel
