#include "testing/support/thread_state.h"
#include "testing/support/brake_limits.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

namespace {

// The state letter of a task's stat file ('R' running, 'S' and 'D' asleep, 'T' stopped, 'Z' ended), or 0 when
// the thread is gone. The name before it is in brackets and may itself hold blanks and brackets.
char stateIn(const std::filesystem::path& statFile) {
  std::ifstream stat(statFile);
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return 0;
  return line[close + 2];
}

char stateOf(pid_t tid) { return stateIn("/proc/self/task/" + std::to_string(tid) + "/stat"); }

// Whether every thread of process `pid` is stopped ('T'; 't' when traced). False when it has none
// left.
bool everyThreadStopped(pid_t pid) {
  std::error_code error;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const char state = stateIn(task.path() / "stat");
    // A thread that ended meanwhile is no thread that answers.
    if (state == 0) continue;
    if (state != 'T' && state != 't') return false;
    any = true;
  }
  return !error && any;
}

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

bool waitUntilEveryThreadStopped(pid_t pid, std::chrono::milliseconds limit) {
  return pollUntil([&] { return everyThreadStopped(pid); }, limit, std::chrono::milliseconds(1));
}

}  // namespace testsupport
