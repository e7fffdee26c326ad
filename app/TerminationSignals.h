#pragma once

#include <QObject>

class QSocketNotifier;

namespace kvel {

// SIGTERM and SIGINT, delivered on the main thread's event loop: the handler only writes a
// byte into a pipe, the loop reads it and emits received().
class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 Q_SIGNALS:
  void received();

 private:
  void drain();

  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace kvel
