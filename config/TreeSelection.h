#pragma once

namespace kvel {

// The tree node the operator has selected: a point (device -1), a device, or nothing (-1, -1).
struct TreeSelection {
  int point = -1;
  int device = -1;

  bool isEmpty() const { return point < 0; }
  bool isPoint() const { return point >= 0 && device < 0; }
  bool isDevice() const { return point >= 0 && device >= 0; }
};

}  // namespace kvel
