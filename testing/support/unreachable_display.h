#pragma once
// An X display that no server answers, for tests of programs started where a display is named
// but cannot be reached (a stale DISPLAY over ssh), and the two starts without a usable display.

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

inline std::string unreachableDisplay() {
  for (int number = 4242;; ++number) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
      return ":" + std::to_string(number);
  }
}

// The environment prefixes of a start with no display named and of one with a display that no
// server answers.
inline std::vector<std::string> environmentsWithoutADisplay() {
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE";
  return {noDisplay, noDisplay + " DISPLAY=" + unreachableDisplay()};
}

// How a program ended, started by the shell without a usable display.
struct StartWithoutADisplay {
  std::string environment;
  bool exited = false;  // ended by exit rather than by a signal (an abort)
  int exitCode = -1;
  std::string errors;  // its standard error
};

// Starts `command` (the program and its arguments) once in each environment of
// environmentsWithoutADisplay().
inline std::vector<StartWithoutADisplay> startWithoutADisplay(const std::string& command) {
  std::vector<StartWithoutADisplay> starts;
  for (const std::string& environment : environmentsWithoutADisplay()) {
    StartWithoutADisplay start;
    start.environment = environment;
    const std::string line = environment + " " + command + " 2>&1 >/dev/null";
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe)) start.errors += buffer;
      const int status = ::pclose(pipe);
      start.exited = WIFEXITED(status);
      if (start.exited) start.exitCode = WEXITSTATUS(status);
    }
    starts.push_back(std::move(start));
  }
  return starts;
}

}  // namespace testsupport
