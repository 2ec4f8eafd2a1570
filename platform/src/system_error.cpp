/*
 * Builds the exception's message from the failed operation and the system's text for its errno.
 */
#include "platform/system_error.h"

#include <cstring>

namespace platform {

SystemError::SystemError(int errorNumber, std::string operation)
    : std::runtime_error(operation + ": " + std::strerror(errorNumber)),
      errorNumber_(errorNumber),
      operation_(std::move(operation)) {}

}  // namespace platform
