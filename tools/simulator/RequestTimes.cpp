/*
 * Records when the master sends requests and summarizes the gaps between them. RequestRecorder
 * writes one text line per request, a monotonicMsecs time and the address. readRequests parses
 * such a file back and skips lines that are not two valid numbers. summarizeGaps reduces a time
 * window of them to a count, a span, a 99th percentile and a maximum gap.
 */
#include "tools/simulator/RequestTimes.h"

#include <QFile>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kvel::sim {

RequestRecorder::RequestRecorder(const QString& path) {
  // O_TRUNC empties an earlier record when the file is opened; O_APPEND puts every write at the
  // end.
  m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (m_fd < 0) throw std::runtime_error(path.toStdString() + ": " + std::strerror(errno));
}

RequestRecorder::~RequestRecorder() { ::close(m_fd); }

void RequestRecorder::record(std::uint8_t address) {
  char line[48];
  // Time 1234567.891 and address 5 give the line "1234567.891 5".
  const int length = std::snprintf(line, sizeof line, "%.3f %u\n", monotonicMsecs(), unsigned{address});
  // A lost line would show as a gap the master never left; the file is local and small.
  [[maybe_unused]] const ssize_t written = ::write(m_fd, line, static_cast<std::size_t>(length));
}

double monotonicMsecs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds and nanoseconds become fractional milliseconds: 12 s and 500000 ns give 12000.5.
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::vector<Request> readRequests(const QString& path) {
  std::vector<Request> requests;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return requests;
  const QByteArray text = file.readAll();
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    // The empty piece after the final newline and any line of other than two words are skipped.
    if (words.size() != 2) continue;
    bool timeOk = false;
    bool addressOk = false;
    const double ms = words[0].toDouble(&timeOk);
    const uint address = words[1].toUInt(&addressOk);
    if (timeOk && addressOk && address <= 255) requests.push_back({ms, static_cast<std::uint8_t>(address)});
  }
  return requests;
}

GapSummary summarizeGaps(const std::vector<Request>& requests, double fromMs, double toMs) {
  GapSummary summary;
  std::vector<double> gaps;
  const Request* previous = nullptr;
  for (const Request& request : requests) {
    // Both bounds are inclusive; gaps are taken between consecutive requests inside the window, in
    // vector order.
    if (request.monotonicMs < fromMs || request.monotonicMs > toMs) continue;
    ++summary.requests;
    // spanMs starts as minus the first time and later gets the last time added, so a single
    // request gives span 0.
    if (previous)
      gaps.push_back(request.monotonicMs - previous->monotonicMs);
    else
      summary.spanMs = -request.monotonicMs;
    previous = &request;
  }
  if (!previous) return summary;
  summary.spanMs += previous->monotonicMs;
  if (gaps.empty()) return summary;
  std::sort(gaps.begin(), gaps.end());
  // Nearest rank: 250 gaps give ceil(247.5) = 248, the 248th smallest, and 50 gaps give ceil(49.5)
  // = 50, the largest.
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(gaps.size())));
  summary.p99Ms = gaps[std::max<std::size_t>(rank, 1) - 1];
  summary.maxMs = gaps.back();
  return summary;
}

}  // namespace kvel::sim
