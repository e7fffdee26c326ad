/*
 * The plan moves into the thread's lambda, so the build owns it; wait and the destructor join at
 * most once.
 */
#include "opc/TInitThread.h"

namespace kvel {

TInitThread::TInitThread(std::function<void(const OpcBuildPlan&)> initialize, OpcBuildPlan plan)
    : m_thread([initialize = std::move(initialize), plan = std::move(plan)] { initialize(plan); }) {}

TInitThread::~TInitThread() { wait(); }

void TInitThread::wait() {
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace kvel
