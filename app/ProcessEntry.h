#pragma once

namespace kvel {

// The whole life of the process: single instance, main window, message loop, end in order.
// 0 for a normal end and for a second copy; not 0 when something escaped.
int runProcess(int argc, char** argv);

}  // namespace kvel
