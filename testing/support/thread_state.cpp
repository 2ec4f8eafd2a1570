#include "testing/support/thread_state.h"
#include "testing/support/brake_limits.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

namespace {

// The state letter of a /proc stat file ('R' running, 'S' and 'D' asleep, 'Z' ended), or 0 when
// the thread is gone. The name before it is in brackets and may itself hold blanks and brackets.
char stateIn(const std::string& file) {
  std::ifstream stat(file);
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return 0;
  return line[close + 2];
}

char stateOf(pid_t tid) { return stateIn("/proc/self/task/" + std::to_string(tid) + "/stat"); }

}  // namespace

bool mainThreadEnded(pid_t pid) {
  const char state = stateIn("/proc/" + std::to_string(pid) + "/stat");
  return state == 0 || state == 'Z';
}

pid_t currentThreadId() { return ::gettid(); }

bool waitUntilAsleep(pid_t tid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + underTheBrakes(limit);
  for (;;) {
    const char state = stateOf(tid);
    if (state == 'S' || state == 'D') return true;
    if (state == 0 || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace testsupport
