#pragma once

#include <QByteArray>

#include <bitset>
#include <cstdint>
#include <vector>

namespace kvel::sim {

// Value of code k: base + k, plus step × answers given (ramp) or amplitude × sin(2πt/period)
// (sine), so every code of every device is told apart.
struct ValueModel {
  enum class Shape { Constant, Ramp, Sine };
  Shape shape = Shape::Constant;
  double base = 0.0;
  double step = 0.0;
  double amplitude = 0.0;
  double periodSeconds = 60.0;
};

// Misbehaviour on demand, for the next `remaining` answers (-1: until cleared).
struct Fault {
  enum class Kind { Silent, Late, BadChecksum, Garbage, Split, Command, Prefix };
  Kind kind = Kind::Silent;
  int parameter = 0;  // Late: ms; Split: bytes per piece; Command: the command byte
  QByteArray bytes;   // Prefix: put on the line before the answer
  int remaining = -1;
};

// Bytes to put on the line after delayMs from the request.
struct Reply {
  int delayMs = 0;
  QByteArray bytes;
};

inline constexpr int kSplitGapMs = 30;
inline constexpr std::uint8_t kAnswerCommand = 0x81;

class GaugeDevice {
 public:
  explicit GaugeDevice(std::uint8_t address, ValueModel model = {}) : m_address(address), m_model(model) {}

  void setModel(const ValueModel& model) { m_model = model; }
  void setMissing(std::uint8_t code, bool missing) { m_missing.set(code, missing); }
  // Replaces an active fault of the same kind.
  void addFault(const Fault& fault);
  void clearFaults() { m_faults.clear(); }

  // What the device puts on the line for a request of these codes; nothing when silent.
  std::vector<Reply> answer(const std::vector<std::uint8_t>& codes, double elapsedSeconds);

 private:
  float valueOf(std::uint8_t code, double elapsedSeconds) const;
  // The faults for this answer; counted ones are used up.
  std::vector<Fault> takeFaults();

  std::uint8_t m_address = 0;
  ValueModel m_model;
  std::bitset<256> m_missing;
  std::vector<Fault> m_faults;
  int m_answers = 0;
};

}  // namespace kvel::sim
