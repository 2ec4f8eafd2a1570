#include "mount_doubts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "block_device_backing.h"
#include "platform/mount_info.h"
#include "process_files.h"
#include "user_mount_records.h"

namespace permora {
namespace {

bool hasOption(const std::string& options, std::string_view name) {
  std::istringstream list(options);
  for (std::string option; std::getline(list, option, ',');)
    if (option == name) return true;
  return false;
}

// The value of a "name=value" option; empty without one.
std::string optionValue(const std::string& options, std::string_view name) {
  std::istringstream list(options);
  for (std::string option; std::getline(list, option, ',');)
    if (option.size() > name.size() && option.starts_with(name) && option[name.size()] == '=')
      return option.substr(name.size() + 1);
  return {};
}

bool isFuse(const std::string& fsType) {
  return fsType == "fuse" || fsType == "fuseblk" || fsType.starts_with("fuse.") ||
         fsType.starts_with("fuseblk.");
}

// Whether the mount names who it was made by or for: FUSE keeps the user it was mounted for,
// mount(8) keeps in its own records the options that let users mount.
void judgeWhoMounted(const platform::MountInfoEntry& mount, const platform::MountTable& table,
                     MountPointReading reading, MountDoubts& seen) {
  if (isFuse(mount.fsType)) {
    seen.doubts |= MountDoubts::kFuse;
    const std::string user = optionValue(mount.superOptions, "user_id");
    if (!user.empty() && user != "0") {
      seen.doubts |= MountDoubts::kUserMount;
      seen.userHand = {MountDoubts::UserHand::How::kUserId, "user_id=" + user, {}, {}};
      return;
    }
  }
  UserMountRecords records = userMountRecords(mount, table, reading);
  if (records.found) {
    seen.doubts |= MountDoubts::kUserMount;
    seen.userHand = std::move(records.hand);
  }
  if (!records.unreadable.empty()) {
    seen.doubts |= MountDoubts::kRecordsUnreadable;
    seen.unreadableRecords = std::move(records.unreadable);
  }
}

// Whether the block device a mount names as its source reads a file: btrfs numbers its file system
// with the kernel's own numbers, over whichever disks it is made of, and names one of them.
void judgeSourceDevice(const platform::MountInfoEntry& mount, MountDoubts& seen) {
  // Only a device file of the system's own /dev, never a path into some other mount.
  const std::string source = std::filesystem::path(mount.source).lexically_normal().string();
  struct stat device;
  if (isFuse(mount.fsType) || !source.starts_with("/dev/") || ::stat(source.c_str(), &device) != 0 ||
      !S_ISBLK(device.st_mode))
    return;
  MountDoubts::FileBacking backing;
  if (examineBlockDevice(major(device.st_rdev), minor(device.st_rdev), backing) == BlockDevice::kReadsFile) {
    seen.doubts |= MountDoubts::kReadsFile;
    seen.backing = std::move(backing);
  }
}

void judgeDevice(const platform::MountInfoEntry& mount, MountDoubts& seen) {
  unsigned major = 0, minor = 0;
  char rest = 0;
  if (std::sscanf(mount.deviceNumber.c_str(), "%u:%u%c", &major, &minor, &rest) != 2) {
    seen.doubts |= MountDoubts::kDeviceUnknown;
    return;
  }
  // Major 0 is the kernel's own numbers, given to file systems that have no block device of their
  // own: network and memory file systems, overlays, FUSE, btrfs (over all its disks), and file
  // systems read straight from a file.
  if (major == 0) {
    seen.doubts |= MountDoubts::kNoBlockDevice;
    judgeSourceDevice(mount, seen);
    return;
  }
  switch (examineBlockDevice(major, minor, seen.backing)) {
    case BlockDevice::kNone:
      seen.doubts |= MountDoubts::kNoBlockDevice;
      break;
    case BlockDevice::kUnknown:
      seen.doubts |= MountDoubts::kDeviceUnknown;
      break;
    case BlockDevice::kReadsFile:
      seen.doubts |= MountDoubts::kReadsFile;
      break;
    case BlockDevice::kReadsNoFile:
      break;
  }
}

}  // namespace

MountDoubts doubtsAboutMountOf(int fd, MountPointReading reading) {
  MountDoubts seen;
  std::uint64_t id = 0;
  platform::MountInfoEntry mount;
  // The descriptor holds its mount, so the id names no other mount while the table is read.
  if (!mountIdOf(fd, id) || !processFileSystemAtProc()) {
    seen.doubts |= MountDoubts::kTableUnread;
    return seen;
  }
  platform::MountTable table = platform::readMountTable("/proc/thread-self/mountinfo");
  if (!table.read) table = platform::readMountTable("/proc/self/mountinfo");
  switch (platform::lookUpMount(table, id, mount)) {
    case platform::MountLookup::kFound:
      break;
    case platform::MountLookup::kNotListed:
      seen.doubts |= MountDoubts::kUnlisted;
      return seen;
    case platform::MountLookup::kUnknown:
      seen.doubts |= MountDoubts::kTableUnread;
      return seen;
  }
  seen.mountPoint = mount.mountPoint;
  seen.fsType = mount.fsType;
  seen.source = mount.source;
  seen.deviceNumber = mount.deviceNumber;
  // Memory file systems: the kernel sets each entry's owner as it makes it, and in its /dev only
  // the kernel and root make any.
  if (mount.fsType == "tmpfs" || mount.fsType == "ramfs" || mount.fsType == "devtmpfs") return seen;
  for (const std::string* options : {&mount.mountOptions, &mount.superOptions}) {
    if (hasOption(*options, "nosuid")) seen.doubts |= MountDoubts::kNoSuid;
    if (hasOption(*options, "nodev")) seen.doubts |= MountDoubts::kNoDev;
  }
  judgeWhoMounted(mount, table, reading, seen);
  judgeDevice(mount, seen);
  return seen;
}

}  // namespace permora
