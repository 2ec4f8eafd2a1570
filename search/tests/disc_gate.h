#pragma once
// Holds the first disc read, or the first copy of a disc's device (a new stream of it), made off the
// test's thread until it is released, so that a search can be caught running, in a read that does
// not return, or while it takes its stream of the disc.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/support/fault_sector_device.h"

namespace searchtest {

class DiscGate {
 public:
  enum class At { kRead, kDeviceCopy };
  explicit DiscGate(testsupport::SectorFaultPlan& plan, At at = At::kRead)
      : testThread_(std::this_thread::get_id()) {
    if (at == At::kRead)
      plan.setReadHook([this](std::uint64_t, std::size_t) { hold(); });
    else
      plan.setCloneHook([this] { hold(); });
  }
  ~DiscGate() {
    open();
    if (releaser_.joinable()) releaser_.join();
  }
  bool waitUntilHolding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return holding_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    changed_.notify_all();
  }
  // Opens the gate from another thread a little later, while the test's thread waits for the
  // search it holds (joining it).
  // From here on, every read (or copy) made off the test's thread is counted, the held one too
  // when it goes on after this: what a closed disc would see.
  void markDiscGone() {
    std::lock_guard lock(mutex_);
    discGone_ = true;
  }
  int readsAfterDiscGone() {
    std::lock_guard lock(mutex_);
    return readsAfterDiscGone_;
  }
  void openSoon() {
    releaser_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      open();
    });
  }

 private:
  void hold() {
    if (std::this_thread::get_id() == testThread_) return;
    std::unique_lock lock(mutex_);
    if (!used_) {
      used_ = true;
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return opened_; });
    }
    if (discGone_) ++readsAfterDiscGone_;
  }

  std::thread::id testThread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool opened_ = false;
  bool used_ = false;
  bool discGone_ = false;
  int readsAfterDiscGone_ = 0;
  std::thread releaser_;
};

}  // namespace searchtest
