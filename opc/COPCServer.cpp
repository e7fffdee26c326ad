/*
 * Runs the OPC server through the GB toolkit calls: the address space is planned on the caller's
 * thread, built on a TInitThread, then kept up to date from the configuration's values.
 * startInitThread must come first; until InitializeOPC sets m_initialized, publish and itemHandle
 * do nothing. The toolkit calls back into the GBOn methods to count attached clients and server
 * locks and to read items, answered from a snapshot of m_readState. shutdownStep waits for the
 * build, asks the operator while clients or locks remain, then disconnects and withdraws the
 * server.
 */
#include "opc/COPCServer.h"

#include "opc/ServerIdentity.h"
#include "opc/TInitThread.h"

namespace kvel {

COPCServer::COPCServer(const Clock& clock) : m_clock(clock) {}

COPCServer::~COPCServer() {
  m_initThread.reset();
  closeClientAccess();
}

int COPCServer::startInitThread(Configuration& configuration, const DeviceCatalog& catalog, LogSink& log) {
  // A second call neither plans nor starts another build, and reports nothing left out.
  if (m_initThread) return 0;
  OpcBuildPlan plan = planAddressSpace(configuration, catalog, kMaxItems);
  const int leftOut = plan.leftOut;
  // Parameters beyond kMaxItems get no item; their count is logged and returned.
  if (leftOut > 0 && log.isOn())
    log.writeLine(
        QStringLiteral("OPC: параметров без элемента: %1 (элементов не больше %2)").arg(leftOut).arg(kMaxItems));
  // Item count and read state are set before the build thread exists, so they are sized from the
  // start.
  m_itemCount = plan.items.size();
  refreshReadState(configuration);
  m_initThread =
      std::make_unique<TInitThread>([this](const OpcBuildPlan& built) { InitializeOPC(built); }, std::move(plan));
  return leftOut;
}

void COPCServer::waitForInitialization() {
  if (m_initThread) m_initThread->wait();
}

bool COPCServer::isInitialized() const { return m_initialized.load(std::memory_order_acquire); }

void COPCServer::InitializeOPC(const OpcBuildPlan& plan) {
  GBInitialize(kServerClassId, GBServerOptions{}, kToolkitVendor);
  for (const PlannedItem& planned : plan.items) {
    GBCreateItem(&m_itemHandles[planned.number], planned.number, planned.id, kAccessReadable, 0, Variant::fromR4(0.0f),
                 0, nullptr);
  }
  GBBeginUpdate();
  GBEndUpdate(1);
  GBRegisterClassObject();
  // Release pairs with the acquire in isInitialized, so a reader that sees true also sees every
  // handle written above.
  m_initialized.store(true, std::memory_order_release);
}

ItemHandle COPCServer::itemHandle(std::uint32_t itemNumber) const {
  // Item numbers beyond the plan, or any call before the build finished, get handle 0.
  if (!isInitialized() || itemNumber >= m_itemCount) return 0;
  return m_itemHandles[itemNumber];
}

void COPCServer::refreshReadState(const Configuration& configuration) {
  m_readState.refresh(configuration, m_itemCount);
}

bool COPCServer::publish(const Configuration& configuration) {
  if (!isInitialized()) return false;
  const std::vector<ItemReadState::Entry> entries = m_readState.refresh(configuration, m_itemCount);
  GBBeginUpdate();
  for (std::size_t n = 0; n < entries.size(); ++n) {
    // Handle 0 marks an item the build did not create; unwatched entries keep their last value.
    if (entries[n].watched && m_itemHandles[n] != 0) setItem(m_itemHandles[n], entries[n]);
  }
  GBEndUpdate(0);
  return true;
}

// Each item gets the time of its own hand-over.
void COPCServer::setItem(ItemHandle handle, const ItemReadState::Entry& entry) {
  GBSetItem(handle, Variant::fromR4(entry.value), static_cast<std::uint16_t>(entry.quality), fileTimeNow(m_clock), 0);
}

bool COPCServer::shutdownStep(Operator& op) {
  // A build still running would register the class object again after the revoke.
  waitForInitialization();
  if ((attachedClients() != 0 || serverLocks() != 0) && !op.ask(kShutdownQuestion)) return false;
  GBDisconnectClients();
  GBShutdown(kShutdownReason);
  GBRevokeClassObject();
  return true;
}

// fetch_add returns the old count, so +1 gives the count after this attach; detach, lock and
// unlock follow the same pattern.
std::int32_t COPCServer::GBOnClientAttach(std::uint32_t) { return m_attachedClients.fetch_add(1) + 1; }
std::int32_t COPCServer::GBOnClientDetach(std::uint32_t) { return m_attachedClients.fetch_sub(1) - 1; }
std::int32_t COPCServer::GBOnServerLock() { return m_serverLocks.fetch_add(1) + 1; }
std::int32_t COPCServer::GBOnServerUnlock() { return m_serverLocks.fetch_sub(1) - 1; }

int COPCServer::GBOnDeviceRead(std::uint32_t count, const GBItemRecord* items, const GBReadResults* results) {
  // A null item list is treated as an empty request, so nothing below reads through it.
  if (!items) count = 0;
  const std::vector<ItemReadState::Entry> entries = m_readState.snapshot();
  const auto watched = [&](std::uint32_t i) {
    return items[i].handle != 0 && i < entries.size() && entries[i].watched;
  };
  // Without a results block the values go to the items themselves; with one they are written only
  // into results, and unwatched positions are left as they were.
  if (!results) {
    GBBeginUpdate();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (watched(i)) setItem(items[i].handle, entries[i]);
    }
    GBEndUpdate(1);
    return kReadUpdatedItems;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!watched(i)) continue;
    results->values[i] = Variant::fromR4(entries[i].value);
    results->qualities[i] = static_cast<std::uint16_t>(entries[i].quality);
    results->timestamps[i] = fileTimeNow(m_clock);
    results->errors[i] = GBResult::Ok;
  }
  return kReadAnsweredInResults;
}

int COPCServer::GBOnListLocales(std::uint32_t& count, const std::uint32_t*& locales) {
  count = static_cast<std::uint32_t>(kLocales.size());
  locales = kLocales.data();
  return 0;
}

}  // namespace kvel
