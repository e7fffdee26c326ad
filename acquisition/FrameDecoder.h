#pragma once

#include <cstdint>

namespace kvel {

struct ConnectionPoint;
struct Device;
class Clock;
class ImmediateArchive;
class LogSink;

// Applies a complete, checksum-correct frame of `length` bytes to the store of the device with
// the frame's address (the first such device of the point). A values response stores its
// entries and hands each to the archive (which may be null); any other command only marks the
// device as answering. A failing archive is logged and never stops the store. Returns the
// device that answered, or null when the point has none at the frame's address.
Device* DecodeFrame(ConnectionPoint& point, const std::uint8_t* frame, int length, const Clock& clock, LogSink& log,
                    ImmediateArchive* archive);

}  // namespace kvel
