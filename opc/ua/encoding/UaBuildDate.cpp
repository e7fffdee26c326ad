#include "opc/ua/encoding/UaBuildDate.h"

namespace kvel::ua {

// Seconds since 1970 (UTC), set by the build; SOURCE_DATE_EPOCH fixes it for reproducible builds.
DateTime uaBuildDate() { return dateTimeFromUtcMs(static_cast<std::int64_t>(KVEL_BUILD_EPOCH_SECONDS) * 1000); }

}  // namespace kvel::ua
