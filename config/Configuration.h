#pragma once

#include "config/Limits.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace kvel {

class Timer;
class SerialLine;

struct Device {
  std::uint8_t number;
  std::uint32_t pointNumber;
  char16_t name[kNameChars + 1];
  std::uint8_t typeIndex;
  std::uint8_t address;
  std::uint32_t paramMask;
  // Measurement store, filled while polling runs.
  float values[kParameterCodes];
  std::int16_t qualities[kParameterCodes];
  std::uint32_t itemNumbers[kParameterCodes];
  double readTimes[kParameterCodes];  // local time, days since 1899-12-30
  std::uint8_t answered;
  std::uint8_t missCount;
};

struct ConnectionPoint {
  std::uint8_t number;
  char16_t name[kNameChars + 1];
  std::uint8_t reserved;
  char portName[kPortNameChars + 1];  // ANSI code page
  std::uint8_t baudRate;
  std::uint8_t dataBits;
  std::uint8_t parity;
  std::uint8_t stopBits;
  Device devices[kMaxDevices];
  std::uint8_t deviceCount;
  float pollPeriod;  // seconds
  std::uint8_t pollIndex;
  std::uint8_t enabled;
  // Receive assembly state.
  std::uint8_t rxBuffer[kRxBufferBytes];
  std::uint8_t rxExpected;
  std::uint8_t rxCount;
  // Not owned: the port belongs to the table of serial ports.
  SerialLine* port;
  // Owned: destroyed by the operations that drop the record.
  Timer* pollTimer;
};

struct ParameterGroup {
  std::uint8_t number;
  std::uint8_t memberCount;
  std::uint8_t memberPoints[kMaxGroupMembers];
  std::uint8_t memberDevices[kMaxGroupMembers];
  std::uint8_t memberCodes[kMaxGroupMembers];
};

struct GroupMember {
  std::uint8_t point;
  std::uint8_t device;
  std::uint8_t code;
};

// Line-setting codes written into every new point: 19200 baud, 8 data bits, no parity,
// two stop bits.
inline constexpr std::uint8_t kBaudRateCode = 9;
inline constexpr std::uint8_t kDataBitsCode = 3;
inline constexpr std::uint8_t kParityCode = 0;
inline constexpr std::uint8_t kStopBitsCode = 2;

// About 0.9 MB: allocate it once on the heap, never on the stack.
class Configuration {
 public:
  Configuration();
  ~Configuration();
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  std::uint8_t pointCount = 0;
  ConnectionPoint points[kMaxPoints];
  std::uint8_t groupCount = 0;
  ParameterGroup groups[kMaxGroups];

  QString configDir;   // ends with a separator, or empty
  QString configName;  // file name without its last four characters
  bool modified = false;
  bool untitled = false;

  // Destroys every poll timer and zeroes all points; group records keep their bytes.
  void clear();
  // Callers check the limits first.
  void appendPoint(QStringView name, const QByteArray& portName, float pollPeriod, std::uint8_t enabled);
  void removePoint(int pointIndex);
  void appendDevice(int pointIndex, QStringView name, std::uint8_t typeIndex, std::uint8_t address,
                    std::uint32_t paramMask);
  void removeDevice(int pointIndex, int deviceIndex);
  // Members are stored ordered by point, device and code.
  void appendGroup(std::vector<GroupMember> members);
};

// Points, devices and codes in the order every subsystem relies on.
void forEachWatched(const Configuration& configuration,
                    const std::function<void(const ConnectionPoint&, const Device&, int code)>& visit);

// "%02X%02X%02X" of point number, device number and code.
QString archiveId(int pointNumber, int deviceNumber, int code);

}  // namespace kvel
