#pragma once

#include "tools/simulator/GaugeDevice.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kvel::sim {

// The gauges on one line: takes the master's bytes, answers the requests addressed to its
// devices, and changes its behaviour on commands (one line of text each):
//   device ADDR [const BASE | ramp BASE STEP | sine BASE AMPLITUDE PERIOD_S]
//   remove ADDR
//   missing ADDR CODE      present ADDR CODE
//   silent ADDR [N]        late ADDR MS [N]       badsum ADDR [N]
//   garbage ADDR [N]       split ADDR BYTES [N]   command ADDR HEX [N]
//   prefix ADDR HEXBYTES [N]   (those bytes before the answer, such as a stray frame start)
//   normal ADDR            (clears every fault)
// N limits a fault to the next N answers.
class GaugeSimulator {
 public:
  // Returns "ok" or "error: " and the reason.
  QString execute(const QString& line);
  std::vector<Reply> receive(const std::uint8_t* bytes, std::size_t count, double elapsedSeconds);
  // Called with the address of every well-formed request, whether a device here answers or not.
  void setRequestObserver(std::function<void(std::uint8_t address)> observer) { m_onRequest = std::move(observer); }

 private:
  // words: verb, address, the fault's parameter if it takes one, an optional answer count.
  QString applyFault(GaugeDevice& device, Fault::Kind kind, const QStringList& words);

  std::map<std::uint8_t, GaugeDevice> m_devices;
  std::function<void(std::uint8_t)> m_onRequest;
  struct RequestAssembly {
    std::uint8_t rxBuffer[256] = {};
    std::uint8_t rxCount = 0;
    std::uint8_t rxExpected = 0;
  } m_request;
};

}  // namespace kvel::sim
