#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;
class QThread;

namespace kvel {

// Runs a call on the thread that made this object, woken from any thread: an eventfd that the
// thread's event loop watches. A queued Qt call would do as much, but Qt's event queue hands it
// over under a lock the thread checker cannot see; what the call takes, the waker hands over
// under a lock of its own.
class ThreadWake {
 public:
  explicit ThreadWake(std::function<void()> call);
  ~ThreadWake();
  ThreadWake(const ThreadWake&) = delete;
  ThreadWake& operator=(const ThreadWake&) = delete;

  // False when the system gave no descriptor: wake() then does nothing.
  bool works() const { return m_fd >= 0; }
  // From any thread; wakes that come before the call runs are answered by one call.
  void wake() const;
  QThread* thread() const;

 private:
  void woken();

  int m_fd;
  std::function<void()> m_call;
  std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace kvel
