#include "app/ServiceNotifier.h"

#include <QTimer>

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace kvel {
namespace {

// Without a watchdog the status is still brought up to date this often.
constexpr int kStatusMs = 5000;

void notify(const QByteArray& state) { ::sd_notify(0, state.constData()); }

}  // namespace

ServiceNotifier::ServiceNotifier(std::function<QString()> status, QObject* parent)
    : QObject(parent), m_status(std::move(status)), m_timer(new QTimer(this)) {
  // Twice per watchdog time, so one late pass of a busy loop is not taken for a freeze.
  const int watchdog = watchdogIntervalMs();
  m_timer->setInterval(watchdog > 0 ? std::max(1, std::min(watchdog / 2, kStatusMs)) : kStatusMs);
  connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
}

int ServiceNotifier::watchdogIntervalMs() const {
  std::uint64_t usec = 0;
  if (::sd_watchdog_enabled(0, &usec) <= 0) return 0;
  return static_cast<int>(std::min<std::uint64_t>(usec / 1000, INT32_MAX));
}

void ServiceNotifier::ready() {
  if (m_ready) return;
  m_ready = true;
  m_lastStatus = m_status();
  notify("READY=1\nSTATUS=" + m_lastStatus.toUtf8());
  m_timer->start();
}

void ServiceNotifier::stopping() {
  m_timer->stop();
  notify("STOPPING=1\nSTATUS=Завершение работы");
}

void ServiceNotifier::restarting() {
  m_timer->stop();
  notify("RELOADING=1\nSTATUS=Перезапуск");
}

void ServiceNotifier::tick() {
  if (watchdogIntervalMs() > 0) notify("WATCHDOG=1");
  sendStatus();
}

void ServiceNotifier::sendStatus() {
  const QString status = m_status();
  if (status == m_lastStatus) return;
  m_lastStatus = status;
  notify("STATUS=" + status.toUtf8());
}

}  // namespace kvel
