#include "platform/threads_left_behind.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

std::atomic<int> leftBehind{0};

struct EndBound {
  std::mutex lock;
  std::condition_variable over;
  bool bounded = false;
  bool begun = false;
  bool mainReturned = false;
};

// Never destroyed: the thread that watches the end may outlive every static object of the program.
EndBound& endBound() {
  static EndBound* bound = new EndBound;
  return *bound;
}

[[noreturn]] void leave(int exitCode) {
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace

void boundTheEnd() {
  EndBound& bound = endBound();
  std::lock_guard lock(bound.lock);
  bound.bounded = true;
}

void endBegins(int exitCode, std::function<void()> letGo) {
  EndBound& bound = endBound();
  {
    std::lock_guard lock(bound.lock);
    if (!bound.bounded || bound.begun || bound.mainReturned) return;
    bound.begun = true;
  }
  try {
    std::thread([&bound, exitCode, letGo = std::move(letGo)] {
      std::unique_lock lock(bound.lock);
      if (bound.over.wait_for(lock, kEndWithin, [&bound] { return bound.mainReturned; })) return;
      if (letGo) letGo();
      leave(exitCode);
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread to watch it the end is as long as it takes.
  }
}

void countThreadLeftBehind() { leftBehind.fetch_add(1); }

void threadLeftBehindEnded() { leftBehind.fetch_sub(1); }

int threadsLeftBehind() { return leftBehind.load(); }

int leaveMain(int exitCode) {
  EndBound& bound = endBound();
  {
    std::lock_guard lock(bound.lock);
    bound.mainReturned = true;
  }
  bound.over.notify_all();
  if (threadsLeftBehind() == 0) return exitCode;
  leave(exitCode);
}

}  // namespace platform
