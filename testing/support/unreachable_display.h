#pragma once
// An X display that no server answers, for tests of programs started where a display is named
// but cannot be reached (a stale DISPLAY over ssh).

#include <filesystem>
#include <string>

namespace testsupport {

inline std::string unreachableDisplay() {
  for (int number = 4242;; ++number) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
      return ":" + std::to_string(number);
  }
}

}  // namespace testsupport
