#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace kvel {

// What the service manager is told (systemd's notification socket; nothing when the process
// was not started by one): READY=1 once start-up is done, a STATUS= line whenever the state
// changes, WATCHDOG=1 from the event loop of the thread that owns this object, STOPPING=1 at
// the shutdown, RELOADING=1 at a restart. A loop frozen past the watchdog time sends nothing,
// and the manager restarts the service.
class ServiceNotifier final : public QObject {
  Q_OBJECT

 public:
  // status: one line on the polling, the outside endpoint and the archive.
  explicit ServiceNotifier(std::function<QString()> status, QObject* parent = nullptr);

  void ready();
  void stopping();
  // The program runs again in this process and says READY=1 once more when it has started.
  void restarting();
  // The watchdog interval asked for by the manager, or 0 when there is none.
  int watchdogIntervalMs() const;

 private:
  void tick();
  void sendStatus();

  std::function<QString()> m_status;
  QString m_lastStatus;
  QTimer* m_timer = nullptr;
  bool m_ready = false;
};

}  // namespace kvel
