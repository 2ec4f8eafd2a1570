#pragma once
// How a failed file operation on a memory card reads: which errno values mean that the card went
// away, as opposed to a card that refuses writes or is full.

#include "platform/platform_export.h"

namespace platform {

// A pulled card usually leaves its file system mounted for a moment, and what reaches it then
// fails with EIO; a device gone from under a path gives ENODEV, ENXIO or ENOMEDIUM; a card in a
// user-space file system whose daemon died, ENOTCONN; a file system shut down, ESHUTDOWN.
PLATFORM_EXPORT bool isCardGoneError(int errorNumber);

}  // namespace platform
