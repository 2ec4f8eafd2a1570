#pragma once
// Holds the first disc read, or the first copy of a disc's device (a new stream of it), made off the
// test's thread until it is released, so that a search can be caught running, in a read that does
// not return, or while it takes its stream of the disc.

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "testing/support/fault_sector_device.h"
#include "testing/support/held_gate.h"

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
  bool waitUntilHolding() { return gate_.waitUntilHeld(std::chrono::seconds(10)); }
  void open() { gate_.letGo(); }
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
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = !std::exchange(used_, true);
    }
    if (first) gate_.holdHere();
    std::lock_guard lock(mutex_);
    if (discGone_) ++readsAfterDiscGone_;
  }

  std::thread::id testThread_;
  testsupport::HeldGate gate_;
  std::mutex mutex_;
  bool used_ = false;
  bool discGone_ = false;
  int readsAfterDiscGone_ = 0;
  std::thread releaser_;
};

}  // namespace searchtest
