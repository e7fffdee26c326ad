#include "archive/TrendReader.h"

#include "archive/TrendColumns.h"
#include "archive/TrendPoints.h"
#include "archive/TrendQuery.h"
#include "core/LogSink.h"

#include <utility>

namespace kvel {

TrendReader::TrendReader(TrendQuery& query, LogSink& log, Delivery delivery)
    : m_log(log), m_delivery(std::move(delivery)), m_own{query, {}, {}}, m_secondQuery(query.another()) {
  if (m_secondQuery) {
    m_second.emplace(Attachment{*m_secondQuery, {}, {}});
    m_helper = std::thread([this] { help(); });
  }
  m_thread = std::thread([this] { run(); });
}

TrendReader::~TrendReader() { stop(); }

std::uint64_t TrendReader::request(TrendReadRequest request) {
  const std::lock_guard lock(m_mutex);
  request.generation = ++m_newest;
  if (m_next && m_next->forgetHeld) request.forgetHeld = true;
  m_next = std::move(request);
  m_wake.notify_one();
  return m_next->generation;
}

std::uint64_t TrendReader::cancel(bool forgetHeld) {
  const std::lock_guard lock(m_mutex);
  if ((m_next && m_next->forgetHeld) || forgetHeld) m_forgetHeld = true;
  m_next.reset();
  return ++m_newest;
}

void TrendReader::stop() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_wake.notify_one();
    m_helperWake.notify_one();
  }
  if (m_thread.joinable()) m_thread.join();
  if (m_helper.joinable()) m_helper.join();
}

bool TrendReader::stale(std::uint64_t generation) const { return m_stopping || m_newest != generation; }

void TrendReader::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stopping || m_next.has_value(); });
    if (m_stopping) return;
    const TrendReadRequest request = std::move(*m_next);
    m_next.reset();
    const bool forget = std::exchange(m_forgetHeld, false) || request.forgetHeld;
    lock.unlock();
    if (forget)
      for (TrendSlotCache& held : m_held) held.clear();
    std::optional<TrendReadResult> result = read(request);
    if (result && !stale(request.generation)) m_delivery(std::move(*result));
    lock.lock();
  }
}

// Takes every share it is given, even when stopping, so that the reader never waits on it in vain.
void TrendReader::help() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_helperWake.wait(lock, [this] { return m_stopping || m_share != nullptr; });
    if (m_share == nullptr) return;
    SlotShare& share = *m_share;
    lock.unlock();
    share.helperRead = readPart(share, 1, *m_second);
    lock.lock();
    m_share = nullptr;
    m_helperDone.notify_one();
  }
}

std::optional<TrendReadResult> TrendReader::read(const TrendReadRequest& request) {
  TrendReadResult result{request.generation, request.kind, std::vector<TrendSlotPoints>(request.slots.size())};
  SlotShare share{request, result.slots};
  const bool helped = m_second && share.slots.size() > 1;
  share.stride = helped ? 2 : 1;
  if (helped) {
    const std::lock_guard lock(m_mutex);
    m_share = &share;
    m_helperWake.notify_one();
  }
  const bool ownRead = readPart(share, 0, m_own);
  if (helped) {
    std::unique_lock lock(m_mutex);
    m_helperDone.wait(lock, [this] { return m_share == nullptr; });
    // An archive server may refuse the helper a further attachment while the reader's own
    // works: its slots are then read again on the reader's own rather than left empty. When
    // the own failed too the archive is away, and trying again would only wait longer.
    lock.unlock();
    if (ownRead && !share.helperRead && !stale(request.generation)) readPart(share, 1, m_own);
  }
  if (stale(request.generation)) return std::nullopt;
  return result;
}

// Reads the rows that slots first, first + stride, ... need in one read and cuts each slot's points; false when
// the archive could not be read, with the slots that needed rows marked unread and their held
// rows dropped.
bool TrendReader::readPart(SlotShare& share, std::size_t first, Attachment& attachment) {
  const TrendReadRequest& request = share.request;
  const QString& source = request.archive.dbFileName;
  enum class Need { Held, Since, Whole };
  std::vector<Need> needs(share.slots.size(), Need::Held);
  attachment.ranges.clear();
  for (std::size_t i = first; i < share.slots.size(); i += share.stride) {
    const TrendSlotWindow& window = request.slots[i];
    const TrendSlotCache& held = m_held.at(static_cast<std::size_t>(window.slot));
    const QString& id = window.archiveId;
    if (request.kind == TrendReadKind::Narrowed && held.covers(id, source, window.start, window.end)) {
      // Zooming and moving in the archive view show what was read at their own resolution.
    } else if (request.kind == TrendReadKind::Extend && held.canExtend(id, source, window.start, window.end)) {
      needs[i] = Need::Since;
      attachment.ranges.push_back({id, wallMsecsOf(held.heldEnd()), true, wallMsecsOf(window.end)});
    } else {
      needs[i] = Need::Whole;
      attachment.ranges.push_back({id, wallMsecsOf(window.start), false, wallMsecsOf(window.end)});
    }
  }
  if (stale(request.generation)) return true;
  const bool read = attachment.ranges.empty() || select(attachment, request.archive);
  std::size_t next = 0;  // the next slot's rows
  WallToEpoch toEpoch;
  for (std::size_t i = first; i < share.slots.size(); i += share.stride) {
    const TrendSlotWindow& window = request.slots[i];
    TrendSlotCache& held = m_held.at(static_cast<std::size_t>(window.slot));
    const Need need = needs[i];
    if (!read && need != Need::Held) {
      held.clear();
      share.slots[i] = {window.slot, false, {}};
      continue;
    }
    if (need == Need::Since) held.extend(window.start, window.end, trendPoints(attachment.rows[next++], toEpoch));
    if (need == Need::Whole)
      held.hold(window.archiveId, source, window.start, window.end, trendPoints(attachment.rows[next++], toEpoch));
    share.slots[i] = {window.slot, true,
                      pointsPerColumn(held.points(), static_cast<double>(window.start.toMSecsSinceEpoch()),
                                      static_cast<double>(window.end.toMSecsSinceEpoch()), window.columns)};
  }
  return read;
}

bool TrendReader::select(Attachment& attachment, const ArchiveSettings& archive) {
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("SELECT из БД"));
  const bool read = attachment.query.readItems(archive, attachment.ranges, attachment.rows);
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("SELECT из БД закончен"));
  return read;
}

}  // namespace kvel
