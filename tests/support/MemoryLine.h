#pragma once

#include "acquisition/SerialLine.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <vector>

namespace kvel {
class Timer;
class TimerFactory;
namespace sim {
class GaugeSimulator;
}
}  // namespace kvel

namespace kvel::test {

// A serial line in memory, for tests of what talks to a line: it keeps what is written,
// delivers bytes when told to or, with gauges attached, their answers after the delays they
// ask for on the given timers (a hand-driven clock's), and fails on demand.
class MemoryLine final : public SerialLine {
 public:
  MemoryLine(QString name, TimerFactory& timers);
  ~MemoryLine() override;

  // The gauges answering what is written; null for none. Must outlive the line.
  void answerWith(sim::GaugeSimulator* gauges) { m_gauges = gauges; }
  // Puts bytes on the line now: one receive event.
  void deliver(const QByteArray& bytes);
  // The message of EComPort for the next opens or writes; empty: they succeed.
  void failOpens(const QString& message) { m_openFailure = message; }
  void failWrites(const QString& message) { m_writeFailure = message; }
  // Every frame written since the last call.
  QList<QByteArray> takeWritten();

  const QString& Port() const override { return m_name; }
  bool Connected() const override { return m_connected; }
  void SetConnected(bool connected) override;
  int Write(const std::uint8_t* bytes, int count) override;
  int Read(std::uint8_t* buffer, int count) override;
  void SetOnRxChar(RxCharHandler handler) override { m_onRxChar = std::move(handler); }

 private:
  void deliverLater(int delayMs, const QByteArray& bytes);

  QString m_name;
  TimerFactory& m_timers;
  sim::GaugeSimulator* m_gauges = nullptr;
  RxCharHandler m_onRxChar;
  bool m_connected = false;
  QString m_openFailure;
  QString m_writeFailure;
  QList<QByteArray> m_written;
  QByteArray m_received;
  std::vector<std::unique_ptr<Timer>> m_deliveries;
};

}  // namespace kvel::test
