#pragma once
// The platform layer's one exception: a failed system call with its errno and the
// operation that failed, e.g. SystemError(EIO, "pread /dev/sr0").

#include <stdexcept>
#include <string>

#include "platform/platform_export.h"

namespace platform {

class PLATFORM_EXPORT SystemError : public std::runtime_error {
 public:
  SystemError(int errorNumber, std::string operation);

  int errorNumber() const noexcept { return errorNumber_; }
  const std::string& operation() const noexcept { return operation_; }

 private:
  int errorNumber_;
  std::string operation_;
};

}  // namespace platform
