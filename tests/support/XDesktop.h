#pragma once

#include <sys/types.h>
#include <string>

namespace kvel::test {

// An X server of the test's own (Xvfb, 1920 by 1080) with a window manager (openbox) on it, for
// what only a window manager shows, such as the titles on the windows. Made before the
// application object, so that Qt's xcb platform connects to it; both processes are ended by
// their own ids.
class XDesktop {
 public:
  // Takes the first free display from firstDisplay on.
  explicit XDesktop(int firstDisplay);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // Empty while the desktop runs; otherwise why it does not.
  const std::string& whyNot() const { return m_whyNot; }
  // ":N"
  const std::string& display() const { return m_display; }

 private:
  bool startServer(int display);
  bool startWindowManager();

  pid_t m_server = -1;
  pid_t m_manager = -1;
  std::string m_display;
  std::string m_whyNot;
};

}  // namespace kvel::test
