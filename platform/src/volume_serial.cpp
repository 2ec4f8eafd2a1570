#include "platform/volume_serial.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifdef ORLIQUE_HAVE_LIBUDEV
#include <libudev.h>
#endif

#include "platform/look_give_up.h"
#include "platform/mount_info.h"

// The kernel's own UUID query (linux/fs.h of 6.5 and later; the build's headers may be older).
#ifndef FS_IOC_GETFSUUID
struct fsuuid2 {
  __u8 len;
  __u8 uuid[16];
};
#define FS_IOC_GETFSUUID _IOR(0x15, 0, struct fsuuid2)
#endif

namespace platform {
namespace {

std::string hex(const unsigned char* bytes, std::size_t count) {
  std::string text;
  char digits[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

std::string keptUuid(int folder) {
  fsuuid2 uuid{};
  if (::ioctl(folder, FS_IOC_GETFSUUID, &uuid) != 0 || uuid.len == 0 || uuid.len > sizeof uuid.uuid)
    return {};
  if (std::all_of(uuid.uuid, uuid.uuid + uuid.len, [](__u8 b) { return b == 0; })) return {};
  return "fs-uuid:" + hex(uuid.uuid, uuid.len);
}

std::string fatVolumeId(int folder, const std::string& fsType) {
  if (fsType != "vfat" && fsType != "msdos") return {};
  __u32 id = 0;
  if (::ioctl(folder, FAT_IOCTL_GET_VOLUME_ID, &id) != 0 || id == 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", unsigned(id >> 16), unsigned(id & 0xFFFF));
  return std::string("fat-volume-id:") + text;
}

#ifdef ORLIQUE_HAVE_LIBUDEV
// "00000000-0000-0000-0000-000000000000" and its kin: the null UUID, which every card formatted
// with it shares.
bool isNullUuidText(const char* text) {
  const std::string_view uuid(text);
  return std::all_of(uuid.begin(), uuid.end(), [](char c) { return c == '0' || c == '-'; });
}
#endif

std::string udevUuid(const MountInfoEntry& mount) {
#ifdef ORLIQUE_HAVE_LIBUDEV
  unsigned major = 0, minor = 0;
  // Only a block device has a udev record of what is on it (major 0 is the kernel's own numbers).
  if (std::sscanf(mount.deviceNumber.c_str(), "%u:%u", &major, &minor) != 2 || major == 0) return {};
  udev* context = udev_new();
  if (!context) return {};
  std::string serial;
  if (udev_device* device = udev_device_new_from_devnum(context, 'b', makedev(major, minor))) {
    if (const char* uuid = udev_device_get_property_value(device, "ID_FS_UUID");
        uuid && *uuid && !isNullUuidText(uuid))
      serial = std::string("udev:") + uuid;
    udev_device_unref(device);
  }
  udev_unref(context);
  return serial;
#else
  (void)mount;
  return {};
#endif
}

}  // namespace

std::string volumeSerialOf(int folder) {
  giveUpIfTold("statx");
  struct statx seen {};
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MNT_ID, &seen) != 0 ||
      !(seen.stx_mask & STATX_TYPE) || !S_ISDIR(seen.stx_mode) || !(seen.stx_mask & STATX_MNT_ID))
    return {};
  // A folder inside a file system shares its serial with every other folder of it.
  if (!(seen.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || !(seen.stx_attributes & STATX_ATTR_MOUNT_ROOT))
    return {};
  MountInfoEntry mount;
  // A bind mount of a folder inside a file system is no file system of its own either.
  if (!findMount(seen.stx_mnt_id, mount) || mount.fsRoot != "/") return {};
  // Each step below asks the card again: a look told to give up makes none of them.
  giveUpIfTold("statfs");
  struct statfs kind {};
  if (::fstatfs(folder, &kind) != 0) return {};
  if (kind.f_type == TMPFS_MAGIC || kind.f_type == RAMFS_MAGIC) return {};
  giveUpIfTold("read the file system's serial");
  if (std::string serial = keptUuid(folder); !serial.empty()) return serial;
  giveUpIfTold("read the file system's serial");
  if (std::string serial = fatVolumeId(folder, mount.fsType); !serial.empty()) return serial;
  return udevUuid(mount);
}

}  // namespace platform
