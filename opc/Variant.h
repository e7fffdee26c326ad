#pragma once

#include <cstdint>

namespace kvel {

// The two variant types the server knows: no value yet, and a 4-byte float.
enum class VarType : std::uint16_t { Empty = 0, R4 = 4 };

struct Variant {
  VarType type = VarType::Empty;
  float r4 = 0.0f;

  static Variant fromR4(float value) { return Variant{VarType::R4, value}; }
  friend bool operator==(const Variant&, const Variant&) = default;
};

}  // namespace kvel
