#include "disc/errno_mapping.h"

#include <cerrno>

#include "terrava/terrava_exception.h"

namespace terrava::detail {

std::uint32_t codeForErrno(int e) {
  if (e >= 0 && e <= 42) return static_cast<std::uint32_t>(e);
  switch (e) {
    case ENOMEDIUM:
    case EMEDIUMTYPE:
      return TerravaError::DriveNotReady;
    case EOVERFLOW:
      return EFBIG;
    case EDQUOT:
      return ENOSPC;
    case ENOTSUP:
      return ENOSYS;
    default:
      // Network and device failures (ESTALE, ETIMEDOUT, ENOTCONN, EREMOTEIO, ...) are I/O errors.
      return EIO;
  }
}

}  // namespace terrava::detail
