#include "archive/FirebirdEngine.h"

#include <ibase.h>

#include <atomic>
#include <mutex>

namespace kvel {
namespace {

// Long enough for a last commit on a slow disk; only reached when something was left attached.
constexpr unsigned kShutdownTimeoutMs = 20000;

std::atomic<FirebirdEngine::SignalHandlersInstaller> g_reinstall{nullptr};

// Non-zero refuses. Every other reason, our own stop among them, goes ahead.
int confirmShutdown(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

}  // namespace

void FirebirdEngine::keepShutdown(SignalHandlersInstaller reinstall) {
  static std::once_flag registered;
  std::call_once(registered, [reinstall] {
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, confirmShutdown, fb_shut_confirmation, nullptr);
    g_reinstall.store(reinstall);
  });
}

void FirebirdEngine::attachAttempted() {
  if (const SignalHandlersInstaller reinstall = g_reinstall.load()) reinstall();
}

bool FirebirdEngine::shutDown() {
  static std::once_flag ended;
  static bool clean = true;
  std::call_once(ended, [] { clean = fb_shutdown(kShutdownTimeoutMs, fb_shutrsn_app_stopped) == 0; });
  return clean;
}

}  // namespace kvel
