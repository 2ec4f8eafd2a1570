#pragma once
// Which mounts of a table a path still leads to. A mount stays in the kernel's table when another
// is mounted over it, or over a folder on the way to it: it is still there, but no path reaches it.

#include <vector>

#include "platform/mount_info.h"

namespace platform {

// The mounts of `entries` (a table in the kernel's order) that a walk from the root down their
// mount points reaches, in the same order. A mount whose parent the table does not list (the
// namespace's root, or one outside the process's root folder) counts as reached at its mount point.
std::vector<MountInfoEntry> reachableMounts(std::vector<MountInfoEntry> entries);

}  // namespace platform
