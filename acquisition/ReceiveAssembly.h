#pragma once

#include "acquisition/Protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace kvel {

// Frame assembly over a receive state: any record with rxBuffer[256], rxCount and
// rxExpected (a connection point, or the simulator's request side). Frame boundaries come
// from the length byte alone; the state survives between receive events.

template <class State>
void ResetReceiveState(State& state) {
  std::memset(state.rxBuffer, 0, sizeof state.rxBuffer);
  state.rxCount = 0;
  state.rxExpected = 0;
}

// A state the assembly itself can produce: hunting, header or body, never complete, and
// the length byte consistent with rxExpected. Bytes after the last received one are not
// checked here (see ReceiveTailIsZero).
template <class State>
bool ReceiveStateValid(const State& state) {
  static_assert(sizeof state.rxBuffer >= kMaxFrameBytes);
  if (state.rxCount == 0) return state.rxExpected == 0;
  if (state.rxBuffer[0] != kFrameStart) return false;
  if (state.rxCount < 3) return state.rxExpected == 0;
  return state.rxBuffer[2] <= kMaxDataLength && state.rxExpected == state.rxBuffer[2] + kFrameOverhead &&
         state.rxCount < state.rxExpected;
}

template <class State>
bool ReceiveTailIsZero(const State& state) {
  const auto* end = std::end(state.rxBuffer);
  return std::all_of(state.rxBuffer + state.rxCount, end, [](std::uint8_t b) { return b == 0; });
}

namespace detail {

// Only the used bytes need clearing while the tail is kept zero.
template <class State>
void restartAssembly(State& state) {
  std::memset(state.rxBuffer, 0, state.rxCount);
  state.rxCount = 0;
  state.rxExpected = 0;
}

}  // namespace detail

// Feeds received bytes in order. onFrame() is called for every complete frame while it
// lies in rxBuffer (rxExpected bytes, checksum not yet checked); the state is reset after
// it returns. A state that the assembly could not have produced (a record read from a
// file, say) is reset first.
template <class State, class OnFrame>
void AssembleBytes(State& state, const std::uint8_t* bytes, std::size_t count, OnFrame&& onFrame) {
  if (!ReceiveStateValid(state)) ResetReceiveState(state);
  const std::uint8_t* const end = bytes + count;
  while (bytes != end) {
    if (state.rxCount >= 3) {
      // Body: the length is known, so take as much as the frame still needs in one go.
      const auto wanted = static_cast<std::size_t>(state.rxExpected - state.rxCount);
      const auto taken = std::min(wanted, static_cast<std::size_t>(end - bytes));
      std::memcpy(state.rxBuffer + state.rxCount, bytes, taken);
      bytes += taken;
      state.rxCount = static_cast<std::uint8_t>(state.rxCount + taken);
    } else {
      state.rxBuffer[state.rxCount++] = *bytes++;
      if (state.rxBuffer[0] != kFrameStart) {
        detail::restartAssembly(state);
        continue;
      }
      if (state.rxCount < 3) continue;
      if (state.rxBuffer[2] > kMaxDataLength) {
        detail::restartAssembly(state);
        continue;
      }
      state.rxExpected = static_cast<std::uint8_t>(state.rxBuffer[2] + kFrameOverhead);
    }
    if (state.rxCount == state.rxExpected) {
      onFrame();
      detail::restartAssembly(state);
    }
  }
}

// The checksum of the complete frame in rxBuffer matches its last byte.
template <class State>
bool FrameChecksumMatches(const State& state) {
  const std::size_t length = state.rxExpected;
  return length >= kFrameOverhead && FrameChecksum(state.rxBuffer, length - 1) == state.rxBuffer[length - 1];
}

}  // namespace kvel
