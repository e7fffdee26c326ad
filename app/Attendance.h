#pragma once

namespace kvel {

// Nobody sees a window on the offscreen and minimal platforms.
bool nobodyAtTheScreen();

// Started by a service manager that waits for our notification.
bool underServiceManager();

}  // namespace kvel
