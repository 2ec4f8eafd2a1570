#pragma once
// A flag set for the life of a scope, and given back what it was when the scope ends, however it
// ends: a "busy" or "within" mark that a nested use leaves set and an exception never leaves stuck.

#include <utility>

namespace platform {

class FlagForScope {
 public:
  explicit FlagForScope(bool& flag) : flag_(flag), before_(std::exchange(flag, true)) {}
  ~FlagForScope() { flag_ = before_; }
  FlagForScope(const FlagForScope&) = delete;
  FlagForScope& operator=(const FlagForScope&) = delete;

 private:
  bool& flag_;
  const bool before_;
};

}  // namespace platform
