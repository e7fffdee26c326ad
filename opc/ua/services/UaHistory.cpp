/*
 * Serves HistoryRead for raw and processed reads of archived item values. serviceHistoryRead
 * decodes the details and each node, then resumes or starts a cursor per node and shares a value
 * budget among the nodes still to read. It either answers at once, when no node needs the archive,
 * or posts the job to the worker and returns nothing. tick() collects finished jobs and sends
 * their answers on the request's channel. answer() stores a continuation point in the session for
 * each node with more data, and resume() takes it back out, so each point is used once.
 */
#include "opc/ua/services/UaHistory.h"

#include "opc/ua/encoding/UaIds.h"
#include "opc/ua/encoding/UaStatus.h"
#include "opc/ua/history/UaHistoryNodes.h"
#include "opc/ua/history/UaHistoryStatus.h"
#include "opc/ua/services/UaServer.h"
#include "opc/ua/services/UaServices.h"

#include <QDateTime>

#include <algorithm>

namespace kvel::ua {
namespace {

// Numeric ids in namespace 0 of the details, data and response types recognised here.
constexpr std::uint32_t kReadRawModifiedDetails = 649;
constexpr std::uint32_t kReadProcessedDetails = 652;
constexpr std::uint32_t kHistoryData = 658;
constexpr std::uint32_t kHistoryReadResponse = 667;
// Requests waiting for the worker; more are refused rather than queued without end.
constexpr std::size_t kMaxQueuedReads = 32;
constexpr std::chrono::milliseconds kMaxReadTime{10000};
// Well within a client's request timeout: the nodes not reached by then wait for the next request.
constexpr std::chrono::milliseconds kAnswerTime{2000};

// An unspecified time (0 ticks, or before 1970) reads as absent.
std::optional<std::int64_t> utcMsOf(DateTime time) {
  // Ticks go 10000 to a millisecond, so a time 25000 ticks after the Unix epoch gives 2 ms, the
  // division truncating.
  if (time.ticks <= kUnixEpochInTicks) return std::nullopt;
  return (time.ticks - kUnixEpochInTicks) / 10000;
}

const UaAggregateFunction* aggregateOf(const NodeId& type) {
  // Only numeric ids in namespace 0 are looked up. Any other id, or one missing from
  // kAggregateFunctions, gives nullptr and later BadAggregateNotSupported.
  if (type.ns != 0 || type.kind != NodeId::Kind::Numeric) return nullptr;
  for (const UaAggregateFunction& function : kAggregateFunctions) {
    if (function.id == type.numeric) return &function;
  }
  return nullptr;
}

// Points the client neither used nor released in time give their slots back.
void dropAbandoned(UaSession& session, std::int64_t monotonicMs) {
  // Ages are measured on the monotonic clock from savedMs, which answer() stamps when it stores
  // the point.
  std::erase_if(session.historyContinuations, [monotonicMs](const auto& entry) {
    return monotonicMs - entry.second.savedMs > kHistoryContinuationLifeMs;
  });
}

QString timeText(std::optional<std::int64_t> utcMs) {
  // An open bound shows as an ellipsis in the log line; a set bound shows in local time with
  // milliseconds.
  if (!utcMs) return QStringLiteral("…");
  return QDateTime::fromMSecsSinceEpoch(*utcMs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// kind tells which of raw or processed is filled; aggregates holds one aggregate id per node for
// processed reads.
struct Details {
  std::uint32_t kind = 0;
  UaRawDetails raw;
  bool readModified = false;
  UaProcessedDetails processed;
  std::vector<NodeId> aggregates;
};

Details readDetails(const ExtensionObject& object) {
  Details details;
  // A kind is taken only from a namespace-0 type with a binary body (encoding 1); anything else
  // becomes 0 and is refused below.
  details.kind = object.typeId.ns == 0 && object.encoding == 1 ? object.typeId.numeric : 0;
  if (details.kind != kReadRawModifiedDetails && details.kind != kReadProcessedDetails)
    throw ServiceError{historyStatus::BadHistoryOperationUnsupported};
  UaBinaryReader r(object.body, DecodeLimits{});
  if (details.kind == kReadRawModifiedDetails) {
    details.readModified = r.readBoolean();
    details.raw.startMs = utcMsOf(r.readDateTime());
    details.raw.endMs = utcMsOf(r.readDateTime());
    details.raw.numValuesPerNode = r.readUInt32();
    details.raw.returnBounds = r.readBoolean();
    if (details.readModified) throw ServiceError{historyStatus::BadHistoryOperationUnsupported};
    return details;
  }
  // Unlike raw reads, processed reads need both bounds: an absent start or end is refused below.
  const auto start = utcMsOf(r.readDateTime());
  const auto end = utcMsOf(r.readDateTime());
  const double interval = r.readDouble();
  details.aggregates = r.readArray([](UaBinaryReader& in) { return in.readNodeId(); }, 4);
  // The aggregate configuration: the defaults are the only ones there are.
  if (!start || !end) throw ServiceError{historyStatus::BadInvalidTimestampArgument};
  // NaN fails the first test. The interval is then truncated to whole milliseconds, so 1500.7
  // becomes 1500.
  if (!(interval >= 0) || interval > 1e15) throw ServiceError{historyStatus::BadInvalidArgument};
  details.processed.startMs = *start;
  details.processed.endMs = *end;
  details.processed.intervalMs = static_cast<std::int64_t>(interval);
  return details;
}

void writeResult(UaBinaryWriter& w, const UaHistoryNodeRead& node, const QByteArray& point,
                 TimestampsToReturn timestamps) {
  // Each result is the status, the continuation point (null when there is none) and the values
  // wrapped as a HistoryData extension object.
  w.writeStatusCode(node.status);
  if (point.isEmpty())
    w.writeNullByteString();
  else
    w.writeByteString(point);
  w.writeEncoded(kHistoryData, [&](UaBinaryWriter& data) { writeHistoryValues(data, node.values, timestamps); });
}

}  // namespace

// m_worker is declared after m_settings, so it is built from settings already moved in. With the
// members reordered it would read m_settings before initialisation.
UaHistory::UaHistory(UaHistorySettings settings, std::size_t maxContinuationPoints, LogSink& log)
    : m_settings(std::move(settings)),
      m_maxContinuationPoints(maxContinuationPoints),
      m_log(log),
      m_worker(*m_settings.archive, kMaxQueuedReads, kMaxReadTime, kAnswerTime, m_settings.readsEnded) {}

// Only items for which archiveIdOfItem gives a non-empty id become readable; all others answer
// BadHistoryOperationUnsupported in startCursor.
void UaHistory::addItems(const std::vector<ItemInfo>& items) {
  for (const ItemInfo& item : items) {
    const QString id = m_settings.archiveIdOfItem ? m_settings.archiveIdOfItem(item.number) : QString();
    if (!id.isEmpty()) m_archiveIds[item.handle] = id;
  }
}

std::uint32_t UaHistory::startCursor(const UaServiceCall& call, const NodeId& node, UaHistoryCursor& cursor) const {
  const UaNode* found = call.server.addressSpace().find(node);
  if (!found) return status::BadNodeIdUnknown;
  const auto id = m_archiveIds.find(found->item);
  // A node with no item (item 0) and an item with no archive id both refuse history.
  if (found->item == 0 || id == m_archiveIds.end()) return historyStatus::BadHistoryOperationUnsupported;
  cursor.archiveId = id->second;
  return status::Good;
}

void UaHistory::resume(UaSession& session, const QByteArray& point, bool release, UaHistoryNodeRead& read,
                       std::int64_t monotonicMs) {
  auto& points = session.historyContinuations;
  // Expired points are dropped first, so a point past its life reads as invalid rather than being
  // resumed.
  dropAbandoned(session, monotonicMs);
  const auto found = points.find(point);
  if (found == points.end()) {
    read.status = status::BadContinuationPointInvalid;
    return;
  }
  // A release only discards the point. Otherwise the saved cursor carries on and the node goes to
  // the worker.
  if (!release) {
    read.cursor = found->second;
    read.pending = true;
  }
  // The point is erased either way, so each can be used once; answer() issues a new one if more
  // remains.
  points.erase(found);
  read.status = status::Good;
}

QByteArray UaHistory::serviceHistoryRead(UaServiceCall& call) {
  UaBinaryReader& r = call.reader;
  const Details details = readDetails(r.readExtensionObject());
  const auto timestamps = static_cast<TimestampsToReturn>(r.readUInt32());
  const bool release = r.readBoolean();
  if (static_cast<std::uint32_t>(timestamps) > 3) throw ServiceError{status::BadTimestampsToReturnInvalid};
  // The archive keeps the time a value was read, never when the server saw it.
  if (timestamps == TimestampsToReturn::Server) throw ServiceError{historyStatus::BadTimestampNotSupported};
  const std::int32_t count = readOperationCount(call, 16);
  // Processed reads name one aggregate per node, matched by position through index below.
  if (details.kind == kReadProcessedDetails && details.aggregates.size() != static_cast<std::size_t>(count))
    throw ServiceError{historyStatus::BadAggregateListMismatch};

  // The job keeps the channel id, request id and session token rather than pointers, and tick()
  // looks them up again when the worker is done.
  auto job = std::make_unique<UaHistoryJob>();
  job->channelId = call.channel.id();
  job->requestId = call.requestId;
  job->requestHandle = call.header.requestHandle;
  job->sessionToken = call.session->authenticationToken;
  job->timestamps = timestamps;
  job->nodes.resize(static_cast<std::size_t>(count));
  for (UaHistoryNodeRead& read : job->nodes) {
    const NodeId node = r.readNodeId();
    const QString indexRange = r.readString();
    const QualifiedName encoding = r.readQualifiedName();
    const QByteArray point = r.readByteString();
    // The node's position in the vector, found from its address, picks its aggregate.
    const std::size_t index = static_cast<std::size_t>(&read - job->nodes.data());
    // A continuation point or the release flag makes the item a resume. With release set and an
    // empty point, resume finds nothing and reports BadContinuationPointInvalid.
    if (!point.isEmpty() || release) {
      resume(*call.session, point, release, read, call.at.monotonicMs);
    } else if (!indexRange.isEmpty()) {
      read.status = status::BadIndexRangeInvalid;
    } else if (!encoding.name.isEmpty()) {
      read.status = status::BadDataEncodingUnsupported;
    } else if ((read.status = startCursor(call, node, read.cursor)) == status::Good) {
      if (details.kind == kReadRawModifiedDetails) {
        read.status = startRawCursor(details.raw, read.cursor);
      } else {
        UaProcessedDetails processed = details.processed;
        const UaAggregateFunction* aggregate = aggregateOf(details.aggregates[index]);
        if (!aggregate) {
          read.status = historyStatus::BadAggregateNotSupported;
        } else {
          processed.aggregate = aggregate->aggregate;
          read.status = startProcessedCursor(processed, read.cursor);
        }
      }
      // Only nodes whose cursor started go to the worker; the rest keep their status and get no
      // values.
      read.pending = read.status == status::Good;
    }
  }
  // The interval text serves only the log line.
  job->interval = details.kind == kReadRawModifiedDetails
                      ? timeText(details.raw.startMs) + QStringLiteral(" — ") + timeText(details.raw.endMs)
                      : timeText(details.processed.startMs) + QStringLiteral(" — ") + timeText(details.processed.endMs);
  const std::size_t pending = static_cast<std::size_t>(
      std::count_if(job->nodes.begin(), job->nodes.end(), [](const UaHistoryNodeRead& n) { return n.pending; }));
  // The request's value budget is split among the pending nodes. With 4 pending, each gets a
  // quarter of kMaxHistoryRequestValues, never below 1 and never above kMaxHistoryValues.
  for (UaHistoryNodeRead& read : job->nodes)
    read.maxValues =
        std::clamp<std::size_t>(kMaxHistoryRequestValues / std::max<std::size_t>(pending, 1), 1, kMaxHistoryValues);
  // With nothing to read, the answer is built here without the worker.
  if (pending == 0) {
    logRead(*job);
    return answer(*job, call.session, call.at);
  }
  // An empty body tells handleRequest to send nothing now; tick() sends the answer once the worker
  // is done.
  if (!m_worker.post(std::move(job))) throw ServiceError{status::BadResourceUnavailable};
  return {};
}

QByteArray UaHistory::answer(UaHistoryJob& job, UaSession* session, const UaInstant& now) {
  UaBinaryWriter w;
  // The response start is written here instead of through respond(), because tick() calls this
  // with no service call at hand.
  writeResponseStart(w, kHistoryReadResponse, job.requestHandle, status::Good, dateTimeFromUtcMs(now.wallMs));
  w.writeInt32(static_cast<std::int32_t>(job.nodes.size()));
  // Expired points are dropped before new ones are counted against the limit.
  if (session) dropAbandoned(*session, now.monotonicMs);
  for (UaHistoryNodeRead& node : job.nodes) {
    QByteArray point;
    // A node the worker left unfinished gets a point while the session has room. Points are
    // "history-1", "history-2" and so on per session. Without a session or room, the node reports
    // BadNoContinuationPoints and its partial values are dropped.
    if (node.more) {
      if (session && session->historyContinuations.size() < m_maxContinuationPoints) {
        point = "history-" + QByteArray::number(++session->nextContinuation);
        node.cursor.savedMs = now.monotonicMs;
        session->historyContinuations[point] = node.cursor;
      } else {
        node.status = status::BadNoContinuationPoints;
        node.values.clear();
      }
    }
    writeResult(w, node, point, job.timestamps);
  }
  w.writeEmptyArray();
  return w.take();
}

void UaHistory::tick(UaServer& server) {
  m_worker.watch();
  const UaInstant now = server.instant();
  // Each finished job is logged and answered. If its session is gone, sessionOf gives null and
  // answer() can store no continuation points.
  for (const auto& job : m_worker.takeDone()) {
    logRead(*job);
    server.sendLater(job->channelId, job->requestId, job->requestHandle,
                     answer(*job, server.sessionOf(job->sessionToken), now));
  }
}

void UaHistory::logRead(const UaHistoryJob& job) const {
  // Rows are summed only when logging is on.
  if (!m_log.isOn()) return;
  std::size_t rows = 0;
  for (const UaHistoryNodeRead& node : job.nodes) rows += node.rows;
  m_log.writeLine(QStringLiteral("OPC UA: чтение истории, узлов %1, интервал %2, строк %3, %4 мс")
                      .arg(job.nodes.size())
                      .arg(job.interval)
                      .arg(rows)
                      .arg(job.took.count()));
}

QByteArray serviceHistoryRead(UaServiceCall& call) {
  UaHistory* history = call.server.history();
  // Without enableHistory there is no UaHistory, and the service is refused.
  if (!history) throw ServiceError{status::BadServiceUnsupported};
  return history->serviceHistoryRead(call);
}

}  // namespace kvel::ua
