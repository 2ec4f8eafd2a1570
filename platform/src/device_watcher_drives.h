#pragma once
// The watcher's look at one drive: only the watcher's own threads call it.

#include "platform/device_watcher.h"

namespace platform {

// One drive as it is now; a drive that does not answer (a card whose driver stopped) holds the
// caller in the kernel until it does.
DriveState lookAtDrive(const DriveInfo& drive);

}  // namespace platform
