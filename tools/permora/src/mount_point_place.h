#pragma once
// Where a path named in the records of users' mounts (an /etc/fstab line's mount point or device)
// leads, as mount(8) finds it when a user asks it to mount: its links followed from the root, so
// that the kernel lists such a mount at the place reached, and mounts the device reached, whatever
// the line's spelling.
//
// The place counts only where root alone decided every step to it: each step is taken in a folder
// of root's that no one else may write in (or whose sticky bit keeps the entry root's), and each
// link is root's, on a file system whose recorded owners root can vouch for. Where anyone else
// could have decided a step, he could have had mount(8) mount there, or mount from there, anything
// he liked, and then turned the way elsewhere again.

#include <sys/types.h>

#include <string>

namespace permora {

struct MountPointPlace {
  enum class Kind {
    kPlace,     // `place`, the object reached, links followed
    kNowhere,   // the way ends at a folder of root's that holds no such entry, or goes round in links
    kAnywhere,  // someone besides root could have decided where it leads, or that cannot be told
  };
  Kind kind = Kind::kNowhere;
  std::string place;
  // kPlace: what the object reached is (its file type bits) and, for a device, which; 0 when
  // nothing was asked of it (the root of a mount a user's program answers for).
  mode_t type = 0;
  dev_t device = 0;
};

// `path` as the record spells it, its escapes already undone. Walks from the machine's root; a
// mount on the way for which a user's program may answer is not entered.
MountPointPlace placeOfMountPoint(const std::string& path);

}  // namespace permora
