#pragma once

#include <QString>

namespace kvel {

class IniFile;

// Why the device path cannot be a connection point's port, or empty when it can.
QString unusablePortPath(const QString& portPath);

// Gives a program folder what a first run on a simulated line needs, keeping whatever the
// user already has: the serial device path registered in [SERIALCOMM], a small device
// catalog when DEVICES is empty, and a configuration of three gauges on that path when
// MAIN_CFG names no existing file. Answers the configuration path written, or empty. The
// path must be usable (unusablePortPath).
QString prepareDemo(IniFile& settings, const QString& programDir, const QString& portPath);

}  // namespace kvel
