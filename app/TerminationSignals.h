#pragma once

#include <QObject>

class QSocketNotifier;

namespace kvel {

// SIGTERM and SIGINT, delivered on the main thread's event loop: the handler only writes a
// byte into a pipe, the loop reads it and emits received().
class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  // Holds both signals back until an object exists to take them, so a stop that comes
  // during start-up is not lost and does not kill the process half-way.
  static void holdBack();
  // Takes the signals, including one held back.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 Q_SIGNALS:
  void received();

 private:
  void drain();

  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace kvel
