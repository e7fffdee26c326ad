#pragma once

#include "opc/ua/encoding/UaTypes.h"

namespace kvel::ua {

// When this program was built (UTC), as BuildInfo shows it.
DateTime uaBuildDate();

}  // namespace kvel::ua
