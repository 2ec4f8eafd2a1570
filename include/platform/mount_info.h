#pragma once
// The kernel's table of mounts as a mount namespace sees it (/proc/<pid>/mountinfo), one entry per
// line, with the kernel's escapes of blanks, tabs, newlines and backslashes undone.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform_export.h"

namespace platform {

struct MountInfoEntry {
  std::uint64_t id = 0;
  // Which folder of which file system is mounted: the device number ("major:minor") and the folder
  // inside it. A bind mount shows the same pair at another mount point.
  std::string deviceNumber;
  std::string fsRoot;
  std::string mountPoint;
  // The mount's own options (rw, nosuid, nodev...), which differ between bind mounts of one file
  // system, and the options of the file system itself, which all its mounts share.
  std::string mountOptions;
  std::string fsType;
  std::string source;
  std::string superOptions;
};

// A field of the mount table, or of /etc/fstab, with its escapes (\ooo, octal) undone.
PLATFORM_EXPORT std::string unescapeMountField(const std::string& field);

// The entries of a mountinfo file in its order; lines that are not entries are left out. Empty
// when the file cannot be read.
PLATFORM_EXPORT std::vector<MountInfoEntry> readMountInfo(const std::filesystem::path& file);

// The mount with id `id` (statx's stx_mnt_id) as the calling thread's mount namespace lists it.
// False when that namespace lists no such mount (a mount detached since) or its table cannot be
// read.
PLATFORM_EXPORT bool findMount(std::uint64_t id, MountInfoEntry& found);

}  // namespace platform
