/*
 * Sets TZ to the zone file unless set, then reloads zones.
 */
#include "core/LocalZone.h"

#include <cstdlib>
#include <ctime>

namespace kvel {

void pinLocalZone() {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

}  // namespace kvel
