#pragma once

#include "config/Configuration.h"
#include "config/DeviceCatalog.h"

#include <QLocale>

#include <memory>

namespace kvel::test {

// A catalog of two types and named parameters, and points built in a few calls.
struct Plant {
  std::unique_ptr<Configuration> config = std::make_unique<Configuration>();
  DeviceCatalog catalog;

  Plant();
  // Point i is "Точка_i" on port "ttyS<i>" with 4.2 s.
  void addPoints(int count);
  // Addresses 1, 2, ... of type 0 watching codes 0 and 2.
  void addDevices(int pointIndex, int count);
};

// Makes the comma the decimal separator for one test.
class CommaLocale {
 public:
  CommaLocale() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
  ~CommaLocale() { QLocale::setDefault(m_previous); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

 private:
  QLocale m_previous;
};

}  // namespace kvel::test
