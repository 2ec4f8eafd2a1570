#include "platform/event.h"

#include <chrono>

namespace platform {

Event::Event(Reset reset, bool initiallySet) : manual_(reset == Reset::Manual), signalled_(initiallySet) {}

void Event::set() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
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

bool Event::consume() {
  if (!signalled_) return false;
  if (!manual_) signalled_ = false;
  return true;
}

WaitResult Event::wait(std::uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  if (timeoutMs == kInfinite) {
    changed_.wait(lock, [this] { return signalled_; });
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; })) {
    return WaitResult::Timeout;
  }
  consume();
  return WaitResult::Signalled;
}

void Event::wait() { wait(kInfinite); }

bool Event::isSet() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

}  // namespace platform
