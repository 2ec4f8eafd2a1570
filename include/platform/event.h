#pragma once
// An event object: set wakes the waiters; an auto-reset event lets exactly one waiter through per
// set and clears itself, a manual-reset event stays set (and lets everyone through) until reset.
// A set releases the threads waiting at that moment even when the event is reset, or
// (auto-reset) set again, before they get to run.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/platform_export.h"
#include "platform/sync.h"

namespace platform {

class PLATFORM_EXPORT Event {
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
  const bool manual_;
  bool signalled_;
  // Manual reset: every set starts a new generation; a waiter that sees the generation change
  // was released even if the event has been reset since.
  std::uint64_t generation_ = 0;
  // Auto reset: threads blocked in wait, and sets handed to them that none has taken yet.
  unsigned waiters_ = 0;
  unsigned releases_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace platform
