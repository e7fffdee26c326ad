#include "opc/TInitThread.h"

#include "opc/COPCServer.h"

namespace kvel {

TInitThread::TInitThread(COPCServer& server, OpcBuildPlan plan)
    : m_thread([&server, plan = std::move(plan)] { server.InitializeOPC(plan); }) {}

TInitThread::~TInitThread() { wait(); }

void TInitThread::wait() {
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace kvel
