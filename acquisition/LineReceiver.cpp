#include "acquisition/LineReceiver.h"

#include "acquisition/Protocol.h"

namespace kvel {

std::size_t LineReceiver::frameLength() const { return std::size_t{m_frame[2]} + kFrameOverhead; }

bool LineReceiver::completedByWaiting() const {
  const std::size_t available = m_frame.size() + m_waiting.size();
  if (available < 3) return false;
  const std::uint8_t lengthByte = frameHasLength() ? m_frame[2] : m_waiting[2 - m_frame.size()];
  return available >= std::size_t{lengthByte} + kFrameOverhead;
}

void LineReceiver::reset() {
  m_frame.clear();
  m_waiting.clear();
  m_maxDataLength = kMaxDataLength;
}

void LineReceiver::requestWritten(int maxDataLength, Events& events) {
  // Searched again for whole frames first, as the earlier request allowed; whatever stays
  // half is given up.
  while (!m_frame.empty()) {
    giveUpFrame(events);
    hunt(events);
  }
  m_maxDataLength = maxDataLength;
}

void LineReceiver::feed(const std::uint8_t* bytes, std::size_t count, std::int64_t nowMs, Events& events) {
  if (count == 0) return;
  // A frame resumed after a pause must be completed by what has arrived now; bytes held in
  // the driver while this thread was busy arrive together, so a busy thread loses nothing.
  const bool resumedAfterPause = !m_frame.empty() && nowMs - m_lastBytesMs > kInterByteGapMs;
  m_lastBytesMs = nowMs;
  m_waiting.insert(m_waiting.end(), bytes, bytes + count);
  if (resumedAfterPause && !completedByWaiting()) giveUpFrame(events);
  hunt(events);
}

void LineReceiver::giveUpFrame(Events& events) {
  m_waiting.insert(m_waiting.begin(), m_frame.begin() + 1, m_frame.end());
  m_frame.clear();
  events.bytesDiscarded(1);
}

void LineReceiver::hunt(Events& events) {
  int discarded = 0;
  while (!m_waiting.empty()) {
    const std::uint8_t byte = m_waiting.front();
    m_waiting.pop_front();
    if (m_frame.empty()) {
      if (byte == kFrameStart)
        m_frame.push_back(byte);
      else
        ++discarded;
      continue;
    }
    m_frame.push_back(byte);
    if (m_frame.size() == 3 && m_frame[2] > m_maxDataLength) {
      giveUpFrame(events);
      continue;
    }
    if (!frameHasLength() || m_frame.size() < frameLength()) continue;
    const auto length = static_cast<int>(m_frame.size());
    const bool matches = FrameChecksum(m_frame.data(), m_frame.size() - 1) == m_frame.back();
    events.frameComplete(m_frame.data(), length, matches);
    if (matches)
      m_frame.clear();
    else
      giveUpFrame(events);
  }
  if (discarded > 0) events.bytesDiscarded(discarded);
}

}  // namespace kvel
