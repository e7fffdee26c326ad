#pragma once

#include "archive/ArchiveSettings.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <vector>

namespace kvel {

enum class TrendReadKind {
  Whole,     // the whole window, read afresh
  Extend,    // the live view: only the rows written since the held end when it can
  Narrowed,  // a zoomed or moved archive view: from the held rows when they cover the window
};

// One series slot and the window it shows.
struct TrendSlotWindow {
  int slot = 0;
  QString archiveId;
  QDateTime start;  // exclusive
  QDateTime end;    // exclusive
  int columns = 1;  // pixel columns of the plot the points are cut down for
};

// A read for the charts, with everything the reader needs copied at the moment it was asked:
// the archive settings may change before the read runs.
struct TrendReadRequest {
  std::uint64_t generation = 0;
  ArchiveSettings archive;
  TrendReadKind kind = TrendReadKind::Whole;
  bool forgetHeld = false;  // rows held from earlier reads are not to be used
  std::vector<TrendSlotWindow> slots;
};

struct TrendSlotPoints {
  int slot = 0;
  bool read = false;  // false when the archive could not be read
  QList<QPointF> points;
};

struct TrendReadResult {
  std::uint64_t generation = 0;
  TrendReadKind kind = TrendReadKind::Whole;
  std::vector<TrendSlotPoints> slots;
};

}  // namespace kvel
