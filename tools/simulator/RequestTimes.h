#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace kvel::sim {

// When the master asked, as the line saw it: one request frame each, on the monotonic clock
// every process of the machine shares, so a test or a benchmark can set them against its own
// moments.
struct Request {
  double monotonicMs = 0.0;
  std::uint8_t address = 0;
};

// Appends one line per request ("<monotonic ms> <address>") to a file with one write each, so
// that a reader sees whole lines while the simulator runs and a kill loses none.
class RequestRecorder {
 public:
  // Throws std::runtime_error with the system's text when the file cannot be created.
  explicit RequestRecorder(const QString& path);
  ~RequestRecorder();
  RequestRecorder(const RequestRecorder&) = delete;
  RequestRecorder& operator=(const RequestRecorder&) = delete;

  void record(std::uint8_t address);

 private:
  int m_fd = -1;
};

double monotonicMsecs();

// The requests of a record file in their order; a torn last line is left out.
std::vector<Request> readRequests(const QString& path);

// Gaps between consecutive requests of a line, in milliseconds.
struct GapSummary {
  std::size_t requests = 0;
  double spanMs = 0.0;  // first to last request
  double p99Ms = 0.0;   // 99th percentile gap (nearest rank)
  double maxMs = 0.0;
};
// The requests whose times lie within [fromMs, toMs].
GapSummary summarizeGaps(const std::vector<Request>& requests, double fromMs, double toMs);

}  // namespace kvel::sim
