#include "archive/TrendReader.h"

#include "archive/TrendColumns.h"
#include "archive/TrendPoints.h"
#include "archive/TrendQuery.h"
#include "core/LogSink.h"

#include <utility>

namespace kvel {

TrendReader::TrendReader(TrendQuery& query, LogSink& log, Delivery delivery)
    : m_log(log), m_delivery(std::move(delivery)), m_own{query, {}}, m_secondQuery(query.another()) {
  if (m_secondQuery) {
    m_second.emplace(Attachment{*m_secondQuery, {}});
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
    readShare(share, *m_second);
    lock.lock();
    m_share = nullptr;
    m_helperDone.notify_one();
  }
}

std::optional<TrendReadResult> TrendReader::read(const TrendReadRequest& request) {
  TrendReadResult result{request.generation, request.kind, std::vector<TrendSlotPoints>(request.slots.size())};
  SlotShare share{request, result.slots};
  if (m_second) {
    const std::lock_guard lock(m_mutex);
    m_share = &share;
    m_helperWake.notify_one();
  }
  readShare(share, m_own);
  if (m_second) {
    std::unique_lock lock(m_mutex);
    m_helperDone.wait(lock, [this] { return m_share == nullptr; });
  }
  if (m_second && !readAgainOnOwn(share)) return std::nullopt;
  if (stale(request.generation)) return std::nullopt;
  return result;
}

// An archive server may refuse the helper a further attachment while the reader's own works:
// the helper's slots are then read again on the reader's own rather than left empty. When
// the own failed too the archive is away, and trying again would only wait longer.
bool TrendReader::readAgainOnOwn(SlotShare& share) {
  for (std::size_t i = 0; i < share.slots.size(); ++i)
    if (!share.bySecond[i] && !share.slots[i].read) return true;
  for (std::size_t i = 0; i < share.slots.size(); ++i) {
    if (!share.bySecond[i] || share.slots[i].read) continue;
    if (stale(share.request.generation)) return false;
    share.slots[i] = readSlot(share.request, share.request.slots[i], m_own);
  }
  return true;
}

void TrendReader::readShare(SlotShare& share, Attachment& attachment) {
  for (;;) {
    if (stale(share.request.generation)) return;
    const std::size_t index = share.next++;
    if (index >= share.slots.size()) return;
    share.slots[index] = readSlot(share.request, share.request.slots[index], attachment);
    share.bySecond[index] = &attachment != &m_own;
  }
}

TrendSlotPoints TrendReader::readSlot(const TrendReadRequest& request, const TrendSlotWindow& window,
                                      Attachment& attachment) {
  TrendSlotCache& held = m_held.at(static_cast<std::size_t>(window.slot));
  const QString& source = request.archive.dbFileName;
  const QString& id = window.archiveId;
  bool read = true;
  if (request.kind == TrendReadKind::Narrowed && held.covers(id, source, window.start, window.end)) {
    // Zooming and moving in the archive view show what was read at their own resolution.
  } else if (request.kind == TrendReadKind::Extend && held.canExtend(id, source, window.start, window.end)) {
    read = select(attachment, request.archive, {id, wallMsecsOf(held.heldEnd()), true, wallMsecsOf(window.end)});
    if (read) held.extend(window.start, window.end, trendPoints(attachment.rows));
  } else {
    read = select(attachment, request.archive, {id, wallMsecsOf(window.start), false, wallMsecsOf(window.end)});
    if (read) held.hold(id, source, window.start, window.end, trendPoints(attachment.rows));
  }
  if (!read) {
    held.clear();
    return {window.slot, false, {}};
  }
  return {window.slot, true,
          pointsPerColumn(held.points(), static_cast<double>(window.start.toMSecsSinceEpoch()),
                          static_cast<double>(window.end.toMSecsSinceEpoch()), window.columns)};
}

bool TrendReader::select(Attachment& attachment, const ArchiveSettings& archive, const TrendItemRange& range) {
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("SELECT из БД"));
  const bool read = attachment.query.readItem(archive, range, attachment.rows);
  if (m_log.isOn()) m_log.writeLine(QStringLiteral("SELECT из БД закончен"));
  return read;
}

}  // namespace kvel
