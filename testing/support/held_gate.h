#pragma once
// A place where a worker thread stops until the test lets it go, as at a slow card: the test acts
// while the work is held there (a dialog on the screen, a close asked for), then lets it go on.
// Once let go, every later arrival passes.

#include <condition_variable>
#include <mutex>

namespace testsupport {

class HeldGate {
 public:
  // Called by the worker: waits here until letGo().
  void holdHere() {
    std::unique_lock lock(mutex_);
    held_ = true;
    letGo_.wait(lock, [&] { return free_; });
  }
  // Whether a worker has arrived.
  bool held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    free_ = true;
    letGo_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable letGo_;
  bool held_ = false;
  bool free_ = false;
};

}  // namespace testsupport
