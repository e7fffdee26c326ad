/*
 * Turns one request's codes into the timed byte pieces a simulated gauge puts on the line. answer
 * first takes the active faults through takeFaults, which also counts down the limited ones. It
 * then builds the frame from valueOf's model values and bends it by each fault present: no reply,
 * another command byte, a broken checksum, leading bytes, a delay and splitting. m_answers counts
 * the frames built and drives the ramp, so a silent answer does not advance it.
 */
#include "tools/simulator/GaugeDevice.h"

#include "tools/simulator/ResponseEncoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvel::sim {
namespace {

const QByteArray kGarbage = QByteArray::fromHex("00FF12");

// Returns the fault of this kind, or null; addFault keeps at most one fault per kind, so the first
// match is the only one.
const Fault* find(const std::vector<Fault>& faults, Fault::Kind kind) {
  const auto it = std::find_if(faults.begin(), faults.end(), [kind](const Fault& f) { return f.kind == kind; });
  return it == faults.end() ? nullptr : &*it;
}

}  // namespace

void GaugeDevice::addFault(const Fault& fault) {
  std::erase_if(m_faults, [&](const Fault& f) { return f.kind == fault.kind; });
  // A count of zero only removes the existing fault of that kind; -1 keeps it until clearFaults.
  if (fault.remaining != 0) m_faults.push_back(fault);
}

std::vector<Fault> GaugeDevice::takeFaults() {
  // The copy is taken before counting down, so a fault with remaining 1 still applies to this
  // answer and is dropped afterwards, while -1 never reaches zero.
  std::vector<Fault> active = m_faults;
  for (Fault& fault : m_faults) {
    if (fault.remaining > 0) --fault.remaining;
  }
  std::erase_if(m_faults, [](const Fault& f) { return f.remaining == 0; });
  return active;
}

float GaugeDevice::valueOf(std::uint8_t code, double elapsedSeconds) const {
  // Adding the code keeps codes apart: with base 100, code 3 reads 103 on a constant device, and a
  // ramp with step 0.5 reads 104 on its third answer (m_answers 2).
  double value = m_model.base + code;
  switch (m_model.shape) {
    case ValueModel::Shape::Constant: break;
    case ValueModel::Shape::Ramp: value += m_model.step * m_answers; break;
    case ValueModel::Shape::Sine:
      // A zero or negative period leaves the sine term out instead of dividing by it.
      if (m_model.periodSeconds > 0)
        value += m_model.amplitude * std::sin(2 * std::numbers::pi * elapsedSeconds / m_model.periodSeconds);
      break;
  }
  return static_cast<float>(value);
}

std::vector<Reply> GaugeDevice::answer(const std::vector<std::uint8_t>& codes, double elapsedSeconds) {
  const std::vector<Fault> faults = takeFaults();
  if (find(faults, Fault::Kind::Silent)) return {};

  std::vector<ResponseEntry> entries;
  for (std::uint8_t code : codes) entries.push_back({code, valueOf(code, elapsedSeconds), m_missing.test(code)});
  const Fault* command = find(faults, Fault::Kind::Command);
  QByteArray bytes =
      BuildResponse(m_address, command ? static_cast<std::uint8_t>(command->parameter) : kAnswerCommand, entries);
  // Counted after the values are built, so the first answer's ramp term is zero.
  ++m_answers;
  // The last byte is the checksum BuildResponse appended; adding one makes it wrong, wrapping
  // modulo 256.
  if (find(faults, Fault::Kind::BadChecksum)) bytes.back() = static_cast<char>(bytes.back() + 1);
  if (find(faults, Fault::Kind::Garbage)) bytes.prepend(kGarbage);
  // Prepended after the garbage, so with both faults the prefix bytes come first, then the
  // garbage, then the frame.
  if (const Fault* prefix = find(faults, Fault::Kind::Prefix)) bytes.prepend(prefix->bytes);

  const Fault* late = find(faults, Fault::Kind::Late);
  const int delay = late ? late->parameter : 0;
  const Fault* split = find(faults, Fault::Kind::Split);
  if (!split || split->parameter <= 0) return {Reply{delay, bytes}};
  std::vector<Reply> pieces;
  // Pieces follow one another kSplitGapMs apart after the late delay: 20 bytes split by 8 with
  // late 100 give 8 bytes at 100 ms, 8 at 130 and 4 at 160.
  for (qsizetype at = 0; at < bytes.size(); at += split->parameter) {
    const int gap = static_cast<int>(pieces.size()) * kSplitGapMs;
    pieces.push_back({delay + gap, bytes.mid(at, split->parameter)});
  }
  return pieces;
}

}  // namespace kvel::sim
