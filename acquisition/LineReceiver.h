#pragma once

#include "acquisition/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kvel {

// Frames longer than a pause on the line, and a frame start found in noise, must not take
// the answers behind them: a frame announcing more data than the requests awaiting an answer
// can bring back is given up at once, a half-assembled frame is given up when the next
// request is written or when the bytes that come after a pause do not complete it, and a
// frame that fails its checksum is given up too.
// A frame given up loses only its start byte; the rest is searched again for frames, so
// an answer behind a stray start byte is still found.
// The pause is measured between receive events, which USB adapters batch (16 ms by default)
// and a busy machine delays: pieces 30 ms apart were seen up to 88 ms apart under load. A
// longer pause costs nothing but a later recovery, so it is kept well clear of both.
inline constexpr int kInterByteGapMs = 250;

class LineReceiver {
 public:
  class Events {
   public:
    virtual void frameComplete(const std::uint8_t* frame, int length, bool checksumMatches) = 0;
    // Bytes that belong to no frame: noise, or the start byte of a frame given up.
    virtual void bytesDiscarded(int count) = 0;

   protected:
    ~Events() = default;
  };

  // Bytes of one receive event, received at nowMs.
  void feed(const std::uint8_t* bytes, std::size_t count, std::int64_t nowMs, Events& events);
  // A request has been written; from now on an answer carries at most maxDataLength data
  // bytes. What is left of an earlier frame can no longer be completed.
  void requestWritten(int maxDataLength, Events& events);
  void reset();

 private:
  void hunt(Events& events);
  // Gives up the frame being assembled: its start byte is discarded and the rest searched
  // again ahead of the bytes still waiting.
  void giveUpFrame(Events& events);
  bool completedByWaiting() const;
  bool frameHasLength() const { return m_frame.size() >= 3; }
  std::size_t frameLength() const;

  std::vector<std::uint8_t> m_frame;
  std::deque<std::uint8_t> m_waiting;
  std::int64_t m_lastBytesMs = 0;
  int m_maxDataLength = kMaxDataLength;
};

}  // namespace kvel
