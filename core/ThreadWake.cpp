/*
 * Wraps an eventfd in a QSocketNotifier so that writes from any thread run the stored call on the
 * notifier's thread. Reading the counter resets it, which folds many wakes into one call.
 */
#include "core/ThreadWake.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kvel {

ThreadWake::ThreadWake(std::function<void()> call)
    : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_call(std::move(call)),
      m_notifier(std::make_unique<QSocketNotifier>(QSocketNotifier::Read)) {
  if (!works()) return;
  m_notifier->setSocket(m_fd);
  m_notifier->setEnabled(true);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { woken(); });
}

ThreadWake::~ThreadWake() {
  // The notifier goes first, so it never watches a closed descriptor.
  m_notifier.reset();
  if (works()) ::close(m_fd);
}

void ThreadWake::wake() const {
  if (!works()) return;
  const std::uint64_t one = 1;
  // Fails only when the counter is full, and then a wake is pending anyway.
  [[maybe_unused]] const auto written = ::write(m_fd, &one, sizeof one);
}

QThread* ThreadWake::thread() const { return m_notifier->thread(); }

void ThreadWake::woken() {
  std::uint64_t wakes = 0;
  // With EFD_NONBLOCK a read of a zero counter fails, and then nothing runs.
  if (::read(m_fd, &wakes, sizeof wakes) == sizeof wakes) m_call();
}

}  // namespace kvel
