/*
 * Picks out the six errno values that count as a lost card; ENOENT gives false.
 */
#include "platform/card_errors.h"

#include <cerrno>

namespace platform {

bool isCardGoneError(int errorNumber) {
  return errorNumber == EIO || errorNumber == ENODEV || errorNumber == ENXIO || errorNumber == ENOMEDIUM ||
         errorNumber == ENOTCONN || errorNumber == ESHUTDOWN;
}

}  // namespace platform
