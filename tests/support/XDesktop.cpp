#include "tests/support/XDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace kvel::test {
namespace {

constexpr int kDisplaysTried = 40;
constexpr int kStartLimitMs = 20000;

// Started with its output thrown away; extraDescriptor, when given, becomes descriptor 3.
pid_t spawn(std::vector<std::string> arguments, int extraDescriptor = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (extraDescriptor >= 0) posix_spawn_file_actions_adddup2(&actions, extraDescriptor, 3);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

bool exited(pid_t pid, int& status) { return waitpid(pid, &status, WNOHANG) == pid; }

void end(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

// Whether a window manager has announced itself on the root window.
bool managerAnnounced(const std::string& display) {
  const std::string command = "xprop -display " + display + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return false;
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  pclose(out);
  return text.find("window id") != std::string::npos;
}

}  // namespace

XDesktop::XDesktop(int firstDisplay) {
  for (int display = firstDisplay; display < firstDisplay + kDisplaysTried; ++display) {
    if (startServer(display)) break;
  }
  if (m_server <= 0) {
    if (m_whyNot.empty()) m_whyNot = "no free display for Xvfb";
    return;
  }
  if (!startWindowManager()) end(m_server);
}

XDesktop::~XDesktop() {
  end(m_manager);
  end(m_server);
}

// Xvfb writes the display number to the given descriptor once it takes connections, and
// exits at once when the display is taken.
bool XDesktop::startServer(int display) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  // Built in place: GCC 12 at -O3 warns wrongly about ":" + std::to_string().
  std::string name = std::to_string(display);
  name.insert(0, 1, ':');
  const pid_t pid =
      spawn({"Xvfb", name, "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, ready[1]);
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    m_whyNot = "Xvfb is not installed";
    return false;
  }
  // The number and its line end come in two writes; the pipe stays open until both are read.
  std::string line;
  pollfd wait{ready[0], POLLIN, 0};
  char byte = 0;
  while (line.find('\n') == std::string::npos && poll(&wait, 1, kStartLimitMs) == 1 && read(ready[0], &byte, 1) == 1)
    line += byte;
  close(ready[0]);
  m_server = pid;
  if (line.find('\n') == std::string::npos) {
    end(m_server);
    return false;
  }
  m_display = name;
  return true;
}

bool XDesktop::startWindowManager() {
  setenv("DISPLAY", m_display.c_str(), 1);
  m_manager = spawn({"openbox", "--sm-disable"});
  if (m_manager < 0) {
    m_whyNot = "openbox is not installed";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  int status = 0;
  while (!managerAnnounced(m_display)) {
    if (exited(m_manager, status) || std::chrono::steady_clock::now() > deadline) {
      m_manager = -1;
      m_whyNot = "openbox did not start (or xprop is missing), status " + std::to_string(status);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace kvel::test
