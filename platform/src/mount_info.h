#pragma once
// The kernel's table of mounts as a mount namespace sees it (/proc/<pid>/mountinfo), one entry per
// line, with the kernel's escapes of blanks, tabs, newlines and backslashes undone.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct MountInfoEntry {
  std::uint64_t id = 0;
  // Which folder of which file system is mounted: the device number ("major:minor") and the folder
  // inside it. A bind mount shows the same pair at another mount point.
  std::string deviceNumber;
  std::string fsRoot;
  std::string mountPoint;
  std::string fsType;
  std::string source;
};

// The entries of a mountinfo file in its order; lines that are not entries are left out. Empty
// when the file cannot be read.
std::vector<MountInfoEntry> readMountInfo(const std::filesystem::path& file);

}  // namespace platform
