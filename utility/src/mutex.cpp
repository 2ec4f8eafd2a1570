#include "tulbase/mutex.h"

#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/named_mutex.h"

namespace tul {

struct mutex::handle {
  explicit handle(std::string_view name) : lock(name) {}
  platform::NamedMutex lock;
};

namespace {

std::uint32_t waitMs(unsigned long timeoutMs) {
  return timeoutMs >= platform::kInfinite ? platform::kInfinite : static_cast<std::uint32_t>(timeoutMs);
}

}  // namespace

mutex::mutex() : mutex(nullptr) {}

mutex::mutex(char const* name) {
  try {
    handle_ = std::make_unique<handle>(name ? std::string_view(name) : std::string_view());
  } catch (std::exception const&) {
    // A mutex that cannot be created is the object without a handle: every lock fails.
  }
}

mutex::mutex(mutex&& other) noexcept
    : handle_(std::move(other.handle_)),
      held_(std::exchange(other.held_, false)),
      abandoned_(std::exchange(other.abandoned_, false)) {}

mutex& mutex::operator=(mutex&& other) noexcept {
  if (this != &other) {
    releaseHeld();
    handle_ = std::move(other.handle_);
    held_ = std::exchange(other.held_, false);
    abandoned_ = std::exchange(other.abandoned_, false);
  }
  return *this;
}

mutex::~mutex() { releaseHeld(); }

void mutex::releaseHeld() noexcept {
  if (held_ && handle_) handle_->lock.unlock();
  held_ = false;
}

bool mutex::valid() const { return handle_ != nullptr; }

bool mutex::sync_lock(unsigned long timeoutMs) {
  if (!handle_ || held_) return false;
  platform::WaitResult result;
  try {
    result = handle_->lock.lock(waitMs(timeoutMs));
  } catch (std::exception const&) {
    return false;  // the lock file could not be locked or marked: not acquired
  }
  if (result == platform::WaitResult::Timeout) return false;
  // An abandoned mutex is owned now all the same; the caller learns of it from abandoned().
  held_ = true;
  abandoned_ = result == platform::WaitResult::Abandoned;
  return true;
}

bool mutex::sync_unlock() {
  if (!handle_ || !held_) return false;
  if (!handle_->lock.unlock()) return false;
  held_ = false;
  return true;
}

}  // namespace tul
