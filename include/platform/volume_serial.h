#pragma once
// The serial of a file system: what tells one memory card from another when both are mounted in
// turn at the same folder from the same reader. The device number, the root's inode and the
// mount's id repeat there (a reader keeps its device node, a FAT or exFAT root is inode 1 on every
// card, and the kernel gives a freed mount id to the next mount), and statfs's f_fsid is made
// from the device number on FAT and exFAT, so none of them is asked.
//
// The serial is asked, in this order: the UUID the file system keeps (FS_IOC_GETFSUUID, kernel
// 6.5 and later: ext4, xfs, btrfs and others), the volume id of a FAT file system
// (FAT_IOCTL_GET_VOLUME_ID), and the UUID udev read from the block device (ID_FS_UUID, which
// covers exFAT). Each answer carries the name of its source, so that answers of two sources never
// match by chance.

#include <string>

#include "platform/platform_export.h"

namespace platform {

// The serial of the file system whose own root `folder` (an open descriptor of a folder) is.
// Empty when there is none to trust: the folder is inside a file system or a bind mount of such a
// folder (every folder of one disk would share the serial), the file system keeps no serial, or
// makes one up anew at every mount (tmpfs: its contents cannot outlive the mount anyway), or the
// serial is all zeros. Throws SystemError(ECANCELED) when the calling thread's look at the card is
// told to give up (look_give_up.h).
PLATFORM_EXPORT std::string volumeSerialOf(int folder);

}  // namespace platform
