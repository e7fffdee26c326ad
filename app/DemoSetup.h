#pragma once

#include <QString>

namespace kvel {

class IniFile;

// Gives a program folder what a first run on a simulated line needs, keeping whatever the
// user already has: the serial device path registered in [SERIALCOMM] (under a key that
// names the port when the path is too long for a point), a small device catalog when
// DEVICES is empty, and a configuration of three gauges on that port when MAIN_CFG names
// no existing file. Answers the configuration path written, or empty.
QString prepareDemo(IniFile& settings, const QString& programDir, const QString& portPath);

}  // namespace kvel
