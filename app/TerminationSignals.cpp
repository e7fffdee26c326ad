/*
 * Turns stop signals into a Qt signal through a socket pair. The handler sets a flag and writes
 * one byte into end 0; a QSocketNotifier on end 1 wakes the event loop, which reads the bytes and
 * emits received(). The flag can be polled before any event loop exists.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace kvel {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler and [1] is read by the notifier; -1 until install succeeds.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onSignal(int) {
  // write can change errno, and the interrupted code may be about to read its own.
  const int savedErrno = errno;
  g_stopRequested.store(true);
  const char byte = 1;
  // A full pipe already holds a wake-up; the byte is not needed.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
  errno = savedErrno;
}

void setHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

void TerminationSignals::install() {
  if (g_pipe[0] >= 0) return;
  // If the pair cannot be made, no handlers are installed, and the signals keep their default
  // action.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return;
  setHandlers();
}

void TerminationSignals::reinstall() {
  // Only after a successful install, since without the pair the handler would write to -1.
  if (g_pipe[0] >= 0) setHandlers();
}

bool TerminationSignals::stopRequested() { return g_stopRequested.load(); }

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  install();
  if (g_pipe[1] < 0) return;
  m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
  // Level-triggered: a byte written before the notifier existed is seen at the first pass.
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
}

void TerminationSignals::drain() {
  char bytes[16];
  // Reads until the non-blocking socket is empty, so several signals close together give a single
  // received().
  while (::read(g_pipe[1], bytes, sizeof bytes) > 0) {
  }
  Q_EMIT received();
}

}  // namespace kvel
