#pragma once
// What the system's records of mounts say of a user's hand in one: the kernel's table does not
// keep the options that let users mount (they are for mount(8) alone), so they are read where it
// keeps them: /etc/fstab, whose lines may let users mount a device, and libmount's record of the
// mounts users made (/run/mount/utab). mount(8) records none of the mounts an fstab line lets
// every user make ("users"), so the fstab line counts whether or not a record names the mount.
//
// A mount a user made through a line is known by its device, wherever the table lists it: the
// kernel copies it to every peer of the folder it was made in (shared propagation), root may bind
// it, bind or move a folder above it, or rename one, and the line's way may lead elsewhere by now,
// yet every such mount is of the line's device. So a mount is the line's when its device is the one
// the line names: its device file, or the device that carries the line's label or identifier, or
// any device when the way to the line's device file is someone else's besides root's, or relative
// to where the user stands. A mount at the line's mount point (as spelled, or as the place it leads
// to), and every mount of its file system's folders there or below, counts as well: its device
// cannot always be told from the line. A line of a swap area or of a kind mount(8) ignores lets
// nobody mount, and a line of a file system that is no device (a network share, tmpfs) or a bind
// names no device: its mounts are judged by mount point and source as written.

#include <string>
#include <vector>

#include "mount_doubts.h"
#include "platform/mount_info.h"

namespace permora {

struct UserMountRecords {
  bool found = false;  // `hand` tells how a user's hand may be in the mount
  MountDoubts::UserHand hand;
  std::vector<std::string> unreadable;  // records that exist but could not be read
};

// What the records tell of `mount`, one of `table`'s mounts. With MountPointReading::kAsWritten,
// the paths lines name are taken as written: no way is walked for them.
UserMountRecords userMountRecords(const platform::MountInfoEntry& mount, const platform::MountTable& table,
                                  MountPointReading reading);

}  // namespace permora
