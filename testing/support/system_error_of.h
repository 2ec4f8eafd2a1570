#pragma once
// The errno of the platform::SystemError that an action throws, or 0 when it throws none.

#include <functional>

#include "platform/system_error.h"

namespace testsupport {

inline int systemErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::SystemError& error) {
    return error.errorNumber();
  }
  return 0;
}

}  // namespace testsupport
