#pragma once

namespace kvel {

// Without TZ in the environment the C library stats the zone file at every local-time
// conversion, to notice a changed zone; with TZ naming that file it reads the file once.
// Called once at start, before any thread: a zone changed later takes effect at the next start.
void pinLocalZone();

}  // namespace kvel
