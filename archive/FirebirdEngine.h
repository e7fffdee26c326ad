#pragma once

namespace kvel {

// The program, not the client library, ends the embedded engine. At its first attach the
// library puts SIGTERM and SIGINT handlers of its own in front of the program's, and on such a
// signal tears the engine down on a thread of its own while the program's threads still use
// it. Once keepShutdown() has run, the library declines that and the program's handlers are
// put back after every attach; shutDown() then ends the engine when nothing uses it.
class FirebirdEngine {
 public:
  // Puts the program's own stop-signal handlers back in place; safe at any time, from any thread.
  using SignalHandlersInstaller = void (*)();

  // Before the first attachment of the process. The first call counts.
  static void keepShutdown(SignalHandlersInstaller reinstall);
  // After every attempt to attach or create: the library may have taken the signals.
  static void attachAttempted();
  // Ends the engine, once, after every thread that held an attachment has been joined. False
  // when the library reports that it could not end everything.
  static bool shutDown();
};

}  // namespace kvel
