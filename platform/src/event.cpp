#include "platform/event.h"

#include <chrono>

namespace platform {

Event::Event(Reset reset, bool initiallySet) : manual_(reset == Reset::Manual), signalled_(initiallySet) {}

void Event::set() {
  {
    std::lock_guard lock(mutex_);
    if (manual_) {
      signalled_ = true;
      ++generation_;
    } else if (waiters_ > releases_) {
      // The set goes to a blocked waiter straight away, so the event stays clear and a second set
      // before that waiter runs is not lost.
      ++releases_;
    } else {
      signalled_ = true;
    }
  }
  // An auto-reset set releases one waiter; waking more would only send them back to sleep.
  if (manual_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

WaitResult Event::wait(std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  if (signalled_) {
    if (!manual_) signalled_ = false;
    return WaitResult::Signalled;
  }
  if (timeoutMs == 0) return WaitResult::Timeout;
  const std::uint64_t generation = generation_;
  const auto released = [&] {
    return manual_ ? signalled_ || generation_ != generation : releases_ > 0 || signalled_;
  };
  ++waiters_;
  bool signalled = true;
  if (timeoutMs == kInfinite) {
    changed_.wait(lock, released);
  } else {
    signalled = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), released);
  }
  --waiters_;
  if (!signalled) return WaitResult::Timeout;
  if (!manual_) {
    if (releases_ > 0) {
      --releases_;
    } else {
      signalled_ = false;
    }
  }
  return WaitResult::Signalled;
}

void Event::wait() { wait(kInfinite); }

bool Event::isSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

}  // namespace platform
