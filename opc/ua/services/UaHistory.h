#pragma once

#include "core/LogSink.h"
#include "opc/OpcTypes.h"
#include "opc/ua/channel/UaInstant.h"
#include "opc/ua/history/UaHistorySettings.h"
#include "opc/ua/history/UaHistoryWorker.h"

#include <functional>
#include <map>

namespace kvel::ua {

inline constexpr std::uint32_t kHistoryReadRequestId = 664;

class UaServer;
struct UaSession;
struct UaServiceCall;

// HistoryRead on the endpoint's thread: requests are checked and planned here, read by the
// worker, and answered from tick() when the worker is done.
class UaHistory {
 public:
  // Each read's one line goes to `log`.
  UaHistory(UaHistorySettings settings, std::size_t maxContinuationPoints, LogSink& log);

  void addItems(const std::vector<ItemInfo>& items);
  QByteArray serviceHistoryRead(UaServiceCall& call);
  void tick(UaServer& server);

 private:
  // The cursor of a new read of `node`, or the status that refuses it.
  std::uint32_t startCursor(const UaServiceCall& call, const NodeId& node, UaHistoryCursor& cursor) const;
  void resume(UaSession& session, const QByteArray& point, bool release, UaHistoryNodeRead& read,
              std::int64_t monotonicMs);
  QByteArray answer(UaHistoryJob& job, UaSession* session, const UaInstant& now);
  void logRead(const UaHistoryJob& job) const;

  UaHistorySettings m_settings;
  std::size_t m_maxContinuationPoints;
  LogSink& m_log;
  std::map<ItemHandle, QString> m_archiveIds;
  UaHistoryWorker m_worker;
};

}  // namespace kvel::ua
