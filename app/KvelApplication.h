#pragma once

#include <QApplication>

namespace kvel {

// An exception escaping an event handler is reported and ends the message loop with a
// non-zero code, so a service manager sees the failure.
class KvelApplication final : public QApplication {
  Q_OBJECT

 public:
  static constexpr int kFailureExitCode = 1;

  KvelApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

void reportEscapedException(const char* what);

}  // namespace kvel
