#include "platform/threads_left_behind.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

std::atomic<int> leftBehind{0};

}  // namespace

void countThreadLeftBehind() { leftBehind.fetch_add(1); }

void threadLeftBehindEnded() { leftBehind.fetch_sub(1); }

int threadsLeftBehind() { return leftBehind.load(); }

int leaveMain(int exitCode) {
  if (threadsLeftBehind() == 0) return exitCode;
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace platform
