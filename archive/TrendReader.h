#pragma once

#include "archive/TrendQuery.h"
#include "archive/TrendReadRequest.h"
#include "archive/TrendSlotCache.h"
#include "archive/TrendSlots.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kvel {

class LogSink;

// The charts' archive reads, on a thread of their own so that the window and the polling go
// on meanwhile. Only the newest request counts: one not yet started is replaced, one in
// progress stops at its next slot, and neither delivers. The rows of each slot's last read
// are kept here, so that the live view reads only what was written since and a zoomed archive
// view is cut down again from them. Where the archive allows a second attachment, a helper
// thread reads on it at the same time: each takes every other slot of a request.
class TrendReader {
 public:
  // Called on the reader thread with the points of a request that was still the newest when
  // it was done; it must hand them on to where they are shown.
  using Delivery = std::function<void(TrendReadResult)>;

  TrendReader(TrendQuery& query, LogSink& log, Delivery delivery);
  ~TrendReader();
  TrendReader(const TrendReader&) = delete;
  TrendReader& operator=(const TrendReader&) = delete;

  // Takes the request as the newest and returns the generation its result will carry.
  std::uint64_t request(TrendReadRequest request);
  // Makes every earlier request stale without asking for anything; forgetHeld as in a request.
  std::uint64_t cancel(bool forgetHeld);
  // Ends the thread; nothing is delivered after it returns. Also done by the destructor.
  void stop();

 private:
  // One request's slots as the reader and its helper share them out: every other slot each,
  // the reader from the first, each part's rows fetched by one read. Neighbouring slots often
  // show items whose blocks share pages: both parts then go through the file's pages in the
  // same order, and a page one of them waits for is soon in the system's cache for the other.
  struct SlotShare {
    const TrendReadRequest& request;
    std::vector<TrendSlotPoints>& slots;
    std::size_t stride = 1;   // 2 when the helper reads
    bool helperRead = false;  // written by the helper only
  };
  // A read side; each thread has its own.
  struct Attachment {
    TrendQuery& query;
    std::vector<TrendItemRange> ranges;
    std::vector<std::vector<TrendRow>> rows;
  };

  void run();
  void help();
  bool stale(std::uint64_t generation) const;
  std::optional<TrendReadResult> read(const TrendReadRequest& request);
  bool readPart(SlotShare& share, std::size_t first, Attachment& attachment);
  bool select(Attachment& attachment, const ArchiveSettings& archive);

  LogSink& m_log;
  Delivery m_delivery;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<TrendReadRequest> m_next;  // under m_mutex
  bool m_forgetHeld = false;               // under m_mutex
  std::atomic<std::uint64_t> m_newest{0};
  std::atomic<bool> m_stopping{false};

  // Handed to the helper by the reader thread; cleared by the helper when it is done with it.
  SlotShare* m_share = nullptr;  // under m_mutex
  std::condition_variable m_helperWake;
  std::condition_variable m_helperDone;

  // Each slot's held rows are touched by the one thread reading that slot.
  std::array<TrendSlotCache, kTrendSlotCount> m_held;
  Attachment m_own;
  std::unique_ptr<TrendQuery> m_secondQuery;
  std::optional<Attachment> m_second;

  std::thread m_thread;
  std::thread m_helper;
};

}  // namespace kvel
