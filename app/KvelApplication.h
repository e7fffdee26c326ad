#pragma once

#include <QApplication>

#include <functional>

namespace kvel {

// An exception escaping an event handler is shown in the error box and the message loop goes
// on, as the framework does with errors of a command; the process keeps serving.
class KvelApplication final : public QApplication {
  Q_OBJECT

 public:
  static constexpr int kFailureExitCode = 1;

  KvelApplication(int& argc, char** argv);
  // Until one is set, errors go to standard error only.
  void setErrorBox(std::function<void(const QString&)> show) { m_showError = std::move(show); }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void report(const char* what);

  std::function<void(const QString&)> m_showError;
};

// The program speaks Russian only: dates, numbers and Qt's own dialogs and buttons (file
// choosers, Yes and No) follow, whatever locale the system runs under (C.UTF-8 on a fresh
// Debian). The application object does this at its start.
void speakRussian(QApplication& application);

// Standard error, where a service manager collects it.
void reportEscapedException(const char* what);

}  // namespace kvel
