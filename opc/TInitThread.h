#pragma once

#include "opc/OpcBuildPlan.h"

#include <functional>
#include <thread>

namespace kvel {

// The one-shot thread that builds the OPC address space: created running, it runs
// `initialize` (the server's InitializeOPC) once and ends. Joined at the latest when destroyed.
class TInitThread {
 public:
  TInitThread(std::function<void(const OpcBuildPlan&)> initialize, OpcBuildPlan plan);
  ~TInitThread();
  TInitThread(const TInitThread&) = delete;
  TInitThread& operator=(const TInitThread&) = delete;

  // Waits for the build to end; only from the thread that created it.
  void wait();

 private:
  std::thread m_thread;
};

}  // namespace kvel
