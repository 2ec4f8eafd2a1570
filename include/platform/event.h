#pragma once
// An event object: set wakes the waiters; an auto-reset event lets exactly one waiter through per
// set and clears itself, a manual-reset event stays set (and lets everyone through) until reset.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/sync.h"

namespace platform {

class Event {
 public:
  enum class Reset { Manual, Auto };

  explicit Event(Reset reset = Reset::Auto, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // Signalled or Timeout; kInfinite waits for ever. A zero time-out only tests (and, for an
  // auto-reset event, consumes) the state.
  WaitResult wait(std::uint32_t timeoutMs);
  void wait();

  bool isSet() const;
  bool manualReset() const noexcept { return manual_; }

 private:
  bool consume();  // with mutex_ held

  const bool manual_;
  bool signalled_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace platform
