#pragma once
// Where a mount point named in the records of users' mounts (an /etc/fstab line) leads, as mount(8)
// finds it when a user asks it to mount there: its links followed from the root, so that the
// kernel lists such a mount at the place reached, whatever the line's spelling.
//
// The place counts only where root alone decided every step to it: each step is taken in a folder
// of root's that no one else may write in (or whose sticky bit keeps the entry root's), and each
// link is root's, on a file system whose recorded owners root can vouch for. Where anyone else
// could have decided a step, he could have had mount(8) mount there anywhere he liked, and then
// turned the way elsewhere again.

#include <string>

namespace permora {

struct MountPointPlace {
  enum class Kind {
    kPlace,     // `place`, the folder reached, links followed
    kNowhere,   // the way ends at a folder of root's that holds no such entry, or goes round in links
    kAnywhere,  // someone besides root could have decided where it leads, or that cannot be told
  };
  Kind kind = Kind::kNowhere;
  std::string place;
};

// `path` as the record spells it, its escapes already undone. Walks from the machine's root; a
// mount on the way for which a user's program may answer is not entered.
MountPointPlace placeOfMountPoint(const std::string& path);

}  // namespace permora
