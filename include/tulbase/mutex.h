#pragma once
// A mutex that other processes can reach by name (an unnamed one only through this object).
// A mutex object owns its system handle: it can be moved but not copied, so the handle is
// released exactly once.

#include <memory>

#include "tulbase/tulbase_export.h"

namespace tul {

class TULBASE_EXPORT mutex {
 public:
  // A time-out that never expires.
  static constexpr unsigned long infinite = 0xFFFFFFFFul;

  mutex();  // unnamed
  // A null or empty name makes an unnamed mutex. The mutex is created not owned; when it
  // cannot be created the object has no handle and every lock and unlock fails.
  explicit mutex(char const* name);
  mutex(mutex&& other) noexcept;
  mutex& operator=(mutex&& other) noexcept;
  mutex(mutex const&) = delete;
  mutex& operator=(mutex const&) = delete;
  ~mutex();  // releases the mutex when this object holds it

  // False when there is no handle, when this object holds the mutex already, or on time-out.
  // Taking over a mutex whose owner ended without releasing it succeeds: this object holds it
  // then, and abandoned() tells that what it guards may be half-written.
  bool sync_lock(unsigned long timeoutMs);
  // False unless this object holds the mutex.
  bool sync_unlock();

  bool valid() const;
  bool held() const { return held_; }
  // The last successful sync_lock took over an abandoned mutex.
  bool abandoned() const { return abandoned_; }

 private:
  struct handle;
  void releaseHeld() noexcept;

  std::unique_ptr<handle> handle_;
  bool held_ = false;
  bool abandoned_ = false;
};

}  // namespace tul
