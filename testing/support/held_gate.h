#pragma once
// A place where a worker thread stops until the test lets it go, as at a slow card: the test acts
// while the work is held there (a dialog on the screen, a close asked for), then lets it go on.
// Once let go, every later arrival passes.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "testing/support/brake_limits.h"

namespace testsupport {

class HeldGate {
 public:
  // Called by the worker: waits here until letGo().
  void holdHere() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return free_; });
  }
  // Whether a worker has arrived.
  bool held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // Waits up to `within` (under the brakes) for a worker to arrive; whether one has.
  bool waitUntilHeld(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, underTheBrakes(within), [&] { return held_; });
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    free_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool free_ = false;
};

}  // namespace testsupport
