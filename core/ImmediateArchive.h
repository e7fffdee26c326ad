#pragma once

namespace kvel {

// What the receive path calls while it stores one accepted values response, so that values
// can be archived as they arrive. The acquisition knows nothing more of the archive.
class ImmediateArchive {
 public:
  virtual ~ImmediateArchive() = default;
  virtual void beginResponse() = 0;
  // Called right after the value has been stored.
  virtual void writeValue(int pointNumber, int deviceNumber, int code, float value) = 0;
  virtual void endResponse() = 0;
};

}  // namespace kvel
