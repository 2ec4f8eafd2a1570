#include "platform/threads_left_behind.h"

#include <semaphore.h>

#include <atomic>
#include <cerrno>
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
  // The end cut short.
  int exitCode = 0;
  std::function<void()> letGo;
};

// Never destroyed: the thread that watches the end may outlive every static object of the program.
EndBound& endBound() {
  static EndBound* bound = new EndBound;
  return *bound;
}

// Posted once the end begins, from a signal handler too: the watch waits on it. Set up by
// boundTheEnd, before any handler can post it.
sem_t endBegun;
std::atomic<bool> watching{false};

[[noreturn]] void leave(int exitCode) {
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

// The bound: from the moment the end begins, main has kEndWithin to return.
void watchTheEnd() {
  while (sem_wait(&endBegun) != 0) {
    if (errno != EINTR) return;
  }
  EndBound& bound = endBound();
  std::unique_lock lock(bound.lock);
  if (bound.mainReturned) return;
  bound.begun = true;
  if (bound.over.wait_for(lock, kEndWithin, [&bound] { return bound.mainReturned; })) return;
  const int exitCode = bound.exitCode;
  const std::function<void()> letGo = bound.letGo;
  lock.unlock();
  if (letGo) letGo();
  leave(exitCode);
}

}  // namespace

void boundTheEnd() {
  EndBound& bound = endBound();
  {
    std::lock_guard lock(bound.lock);
    if (bound.bounded) return;
    bound.bounded = true;
  }
  if (sem_init(&endBegun, 0, 0) != 0) return;
  try {
    std::thread(watchTheEnd).detach();
  } catch (const std::system_error&) {
    // Without a thread to watch it the end is as long as it takes.
    return;
  }
  watching = true;
}

void planTheEnd(int exitCode, std::function<void()> letGo) {
  EndBound& bound = endBound();
  std::lock_guard lock(bound.lock);
  bound.exitCode = exitCode;
  bound.letGo = std::move(letGo);
}

void endBegins(int exitCode, std::function<void()> letGo) {
  planTheEnd(exitCode, std::move(letGo));
  endBeginsAtASignal();
}

void endBeginsAtASignal() {
  // Only async-signal-safe calls here: a lock-free atomic and sem_post.
  if (watching.load()) sem_post(&endBegun);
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
