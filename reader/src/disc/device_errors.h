#pragma once
// Turns the platform's read failures into the reader's device codes.

#include <string>

#include "platform/system_error.h"
#include "terrava/terrava_exception.h"

namespace terrava::detail {

// A read that may succeed when tried again (1092 with `detail`), except a missing medium, which
// no retry mends (1087 "Drive not ready").
inline TerravaException readFailure(const platform::SystemError& e, const char* detail) {
  if (e.errorNumber() == ENOMEDIUM) return TerravaException(TerravaError::DriveNotReady);
  return TerravaException(TerravaError::RecoverableReadError, detail);
}

}  // namespace terrava::detail
