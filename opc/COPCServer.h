#pragma once

#include "config/Configuration.h"
#include "config/DeviceCatalog.h"
#include "core/Clock.h"
#include "core/LogSink.h"
#include "core/Operator.h"
#include "opc/GBDataAccess.h"
#include "opc/ItemReadState.h"
#include "opc/OpcBuildPlan.h"

#include <array>
#include <atomic>
#include <memory>

namespace kvel {

class TInitThread;

inline const QString kShutdownQuestion = QStringLiteral("Сервер используется клиентом.\nЗавершить работу сервера?");
inline const QString kShutdownReason = QStringLiteral("Работа сервера завершена пользователем.");

// The OPC server of the system: one read-only VT_R4 item per watched parameter, built once by
// TInitThread, published every tick of the main window's OPC timer, read by clients from the
// state of the last publication. Everything but the callbacks runs on the main thread.
class COPCServer final : public GBDataAccess {
 public:
  static constexpr std::size_t kMaxItems = 300;
  static constexpr std::array<std::uint32_t, 7> kLocales = {0x0000, 0x0009, 0x0800, 0x0400, 0x0409, 0x0419, 0x0019};

  explicit COPCServer(const Clock& clock);
  ~COPCServer() override;

  // Once: numbers the items into the configuration's itemNumbers (NoItem beyond the 300th
  // and for every unwatched code), takes the store for client reads and starts TInitThread.
  // Answers how many watched parameters got no item; with the log on, it says so too.
  int startInitThread(Configuration& configuration, const DeviceCatalog& catalog, LogSink& log);
  void waitForInitialization();
  // The build has ended: every item exists and clients may attach.
  bool isInitialized() const;

  // The publication of one OPC timer tick: every item with its value, quality and a fresh UTC
  // time, as one batch. Does nothing, and answers false, until the build has ended.
  bool publish(const Configuration& configuration);
  // Takes the store for client reads; publish() does it too.
  void refreshReadState(const Configuration& configuration);

  // Asks the operator first while clients are attached or hold locks. Answers whether the
  // server was shut down; false leaves everything running.
  bool shutdownStep(Operator& op);

  std::int32_t attachedClients() const { return m_attachedClients.load(); }
  std::int32_t serverLocks() const { return m_serverLocks.load(); }
  // 0 for a number without an item; valid once isInitialized().
  ItemHandle itemHandle(std::uint32_t itemNumber) const;

  std::int32_t GBOnClientAttach(std::uint32_t sessionId) override;
  std::int32_t GBOnClientDetach(std::uint32_t sessionId) override;
  std::int32_t GBOnServerLock() override;
  std::int32_t GBOnServerUnlock() override;
  int GBOnDeviceRead(std::uint32_t count, const GBItemRecord* items, const GBReadResults* results) override;
  int GBOnListLocales(std::uint32_t& count, const std::uint32_t*& locales) override;

 private:
  friend class TInitThread;
  // On TInitThread.
  void InitializeOPC(const OpcBuildPlan& plan);
  void setItem(ItemHandle handle, const ItemReadState::Entry& entry);

  const Clock& m_clock;
  std::array<ItemHandle, kMaxItems> m_itemHandles{};
  std::atomic<std::int32_t> m_serverLocks{0};
  std::atomic<std::int32_t> m_attachedClients{0};
  std::size_t m_itemCount = 0;
  std::atomic<bool> m_initialized{false};
  ItemReadState m_readState;
  std::unique_ptr<TInitThread> m_initThread;
};

}  // namespace kvel
