#pragma once

#include <QString>

namespace kvel {

// The program started while a server runs on its folder: its window on that server, until
// the operator closes it or the server stops. Without a server to reach, one line on standard
// error and the end, as before there were attached windows.
int runAttachedWindow(int argc, char** argv, const QString& programDir);

}  // namespace kvel
