#pragma once

#include <QObject>

class QSocketNotifier;

namespace kvel {

// SIGTERM, SIGINT and SIGHUP: the handler only notes the stop and writes a byte into a pipe;
// the main thread's event loop (or a modal box's) reads it and emits received().
class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  // Catches the signals from here to the end of the process, so that a stop that comes
  // before the event loop, during start-up or during the shutdown steps never kills the
  // process half-way. Safe to call more than once.
  static void install();
  // Puts the handlers back where a library has put its own in their place; nothing before
  // install(). Safe from any thread.
  static void reinstall();
  // A stop signal has come since install().
  static bool stopRequested();

  // Takes the signals, including one that came before.
  explicit TerminationSignals(QObject* parent = nullptr);

 Q_SIGNALS:
  void received();

 private:
  void drain();

  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace kvel
